// The application engine: the public interface of the mv library. Other folders include only
// this header.
#pragma once

#include "mv/display_store.h"
#include "mv/embedded_files.h"
#include "mv/engine_context.h"
#include "mv/engine_table.h"
#include "mv/figure_window_table.h"
#include "mv/instance_texts.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/mv_statements.h"
#include "mv/name_table.h"
#include "mv/plot_style.h"
#include "mv/standard_variables.h"
#include "mv/subplot.h"
#include "mv/subplot_figures.h"
#include "mv/variable_history.h"
#include "render/figure_event.h"
#include "render/graphics_driver.h"
