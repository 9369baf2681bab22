// The renderer: the public interface of the render library. Other folders include only this
// header; the application engine, below the renderer, calls it through mv/render_calls.h.
#pragma once

#include "figure/figure.h"
#include "render/colour_map.h"
#include "render/control_panel.h"
#include "render/decorations.h"
#include "render/depth_sorter.h"
#include "render/display_lists.h"
#include "render/element_dispatch.h"
#include "render/element_procedures.h"
#include "render/element_reader.h"
#include "render/figure_drawing.h"
#include "render/figure_interaction.h"
#include "render/hit_test.h"
#include "render/legend.h"
#include "render/math_text.h"
#include "render/render_run.h"
#include "render/surfaces_3d.h"
