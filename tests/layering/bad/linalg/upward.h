// A fixture the layering check must reject: a core folder reaching the numerics library.
#include "numerics/numerics.h"
