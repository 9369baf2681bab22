// A fixture the layering check must reject: the control library's contract with the plot
// commands may reach the application engine's records, never the plot commands.
#pragma once
#include "mv/subplot.h"
#include "plot/plot.h"
