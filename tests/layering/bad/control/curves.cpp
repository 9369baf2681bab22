// A fixture the layering check must reject: control design reaching the application engine
// outside its response curve contract.
#include "figure/figure.h"
#include "mv/mv.h"
