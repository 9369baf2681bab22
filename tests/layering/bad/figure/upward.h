// A fixture the layering check must reject: the figure model reaching the application engine.
#include "figure/subplot.h"
#include "mv/mv.h"
