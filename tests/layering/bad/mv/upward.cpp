// A fixture the layering check must reject: the application engine including a plot header and
// the renderer's, which it calls only through its own table.
#include "plot/style.h"
#include "render/render.h"
