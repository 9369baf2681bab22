// A fixture the layering check must reject: the plot commands reaching the renderer, and the
// numerics library outside fplot.
#include "mv/mv.h"
#include "render/render.h"
#include "numerics/numerics.h"
