// The figure model: the records that the application engine, the control-design curves, the plot
// commands and the renderer share, and nothing that runs an application. The display element
// kinds and the words of each, the plot style and its slots in an element, the subplot record
// with its scale and camera, the figure event and the graphics driver. Other folders include
// this header only.
#pragma once

#include "figure/display_element.h"
#include "figure/element_fields.h"
#include "figure/figure_event.h"
#include "figure/graphics_driver.h"
#include "figure/plot_style.h"
#include "figure/subplot.h"
