// The subplot layout built-ins of an application: each reads or sets one part of the subplot
// arrangement of the instance its call context names (user data: the BuiltinCallContext). With
// an argument a built-in sets; with an output, or as a statement without argument, it gives the
// value. A set leaves its argument as the result when one output is asked for (subplotprops and
// subplotsize give the new value instead), the no-value marker as a statement. Sizes and
// positions are in layout units (the driver's spacing units) from the view's top left corner.
// The data-file code calls the same handlers to restore and save a layout.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// The figure of every subplot as text: cells separated by tabs, rows by line ends. Setting
/// makes the grid the text describes (400 for an instance without application file); a name
/// that no figure has leaves its subplot titled "???". 3 when the text does not fit the stack.
int subplots(EngineContext* ctx, int nargin, int nargout, void* user);
/// [props, props3d]: one row per subplot of property flags and locked limits, one row of 17 per
/// 3-D subplot with its camera. 21 for a wrong size, 29 for a camera row of no subplot.
int subplotprops(EngineContext* ctx, int nargin, int nargout, void* user);
/// The free-layout frames (left, right, top, bottom) of the subplots; [] on a grid. Setting
/// switches to free layout, with fixed springs when it was a grid.
int subplotpos(EngineContext* ctx, int nargin, int nargout, void* user);
/// The view size in layout units (one output) or in device units (two); setting records the
/// size the free positions were made for (107 unless both are above 0, 21 for a wrong count).
int subplotsize(EngineContext* ctx, int nargin, int nargout, void* user);
/// The spring records of the free layout; [] on a grid. Setting switches to free layout and
/// stores the springs clamped to [0, 1], each axis left with a part that absorbs changes.
int subplotspring(EngineContext* ctx, int nargin, int nargout, void* user);
/// The list of the subplots' parameters.
int subplotparam(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
