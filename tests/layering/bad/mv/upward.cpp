// A fixture the layering check must reject: the application engine including a plot header
// outside its engine table.
#include "plot/style.h"
