// A fixture the layering check accepts: the top of the application half names the plot handlers.
#include "plot/plot.h"
