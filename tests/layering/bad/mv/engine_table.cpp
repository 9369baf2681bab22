// A fixture the layering check accepts: the engine table names the plot handlers.
#include "plot/plot.h"
