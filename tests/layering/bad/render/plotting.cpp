// A fixture the layering check must reject: the renderer reaching the plot commands, even
// through their public header.
#include "plot/plot.h"
