// Stand-ins of the application built-ins that the data files hand values to.
#include "mv/app_builtins.h"

#include "mv/subplot_builtins.h"

namespace mervato {

int mvtitle(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "mvtitle", nargin, nargout, false);
}
int mvversion(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "mvversion", nargin, nargout, false);
}
int mvhelp(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "mvhelp", nargin, nargout, false);
}
int mvwindowsize(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "mvwindowsize", nargin, nargout, false);
}

}  // namespace mervato
