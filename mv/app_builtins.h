// The application built-ins mvtitle, mvversion, mvhelp and mvwindowsize. Until their handlers
// are written these stand-ins record every call that sets a value and answer 0; a call without
// values pushes [] for each result. Their rows still answer 1000: the data-file code calls the
// handlers directly.
#pragma once

#include "engine/engine.h"

namespace mervato {

int mvtitle(EngineContext* ctx, int nargin, int nargout, void* user);
int mvversion(EngineContext* ctx, int nargin, int nargout, void* user);
int mvhelp(EngineContext* ctx, int nargin, int nargout, void* user);
int mvwindowsize(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
