// The subplot layout built-ins: subplots, subplotprops, subplotpos, subplotsize, subplotspring
// and subplotparam. Until their handlers are written these stand-ins record every call that
// sets a value and answer 0; a call without values pushes [] for each result ('' for
// subplots). Their rows still answer 1000: the data-file code calls the handlers directly.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

int subplots(EngineContext* ctx, int nargin, int nargout, void* user);
int subplotprops(EngineContext* ctx, int nargin, int nargout, void* user);
int subplotpos(EngineContext* ctx, int nargin, int nargout, void* user);
int subplotsize(EngineContext* ctx, int nargin, int nargout, void* user);
int subplotspring(EngineContext* ctx, int nargin, int nargout, void* user);
int subplotparam(EngineContext* ctx, int nargin, int nargout, void* user);

// The record of the stand-ins' calls (application built-ins included): each value as its
// one-line source text.
struct StandInCall {
    char name[16];
    int32_t nargin;
    char values[2][128];
};
struct StandInCallLog {
    int32_t count;
    StandInCall calls[16];
};
StandInCallLog* stand_in_call_log();

/// The stand-ins' common body: records the values of a setting call and removes them, or
/// pushes nargout results of [] ('' with text_result) for a call without values.
int stand_in_builtin(EngineContext* ctx, const char* name, int nargin, int nargout,
                     bool text_result);

}  // namespace mervato
