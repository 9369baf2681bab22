// Draws with the graphics library outside the raster driver.
#include <cairo.h>
