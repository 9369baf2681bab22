// The application engine: the public interface of the mv library. Other folders include only
// this header.
#pragma once

#include "mv/display_store.h"
#include "mv/engine_table.h"
#include "mv/mv_errors.h"
#include "mv/name_table.h"
#include "mv/plot_style.h"
#include "mv/standard_variables.h"
#include "mv/subplot.h"
#include "mv/variable_history.h"
#include "render/graphics_driver.h"
