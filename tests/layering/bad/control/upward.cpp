// A fixture the layering check must reject: the control library reaching the renderer.
#include "control/control.h"
#include "render/graphics_driver.h"
