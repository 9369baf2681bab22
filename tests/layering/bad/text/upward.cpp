// A fixture the layering check must reject: the text library reaching the plot commands.
#include "plot/plot.h"
