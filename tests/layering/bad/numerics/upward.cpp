// A fixture the layering check must reject: numerics reaching the application engine.
#include "numerics/numerics.h"
#include "mv/mv.h"
