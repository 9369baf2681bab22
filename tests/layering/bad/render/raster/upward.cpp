// A fixture the layering check must reject: the raster driver reaching the application engine.
#include "render/raster/raster_driver.h"
#include "mv/mv.h"
