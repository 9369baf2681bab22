// The modal dialog of an application: dialog(prompt, x1, ..., xn) or dialog(options, x1, ...,
// xn) shows the values as source text for the user to edit through the host's dialog callback
// and gives back what the edited text evaluates to; dialog(prompt) alone is a message or, with
// one result, a question. dialogset builds the option structure.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// The display-store key under which the text buffer lies while the host's dialog is shown.
inline constexpr int32_t kDialogBufferKey = -1000;

int dialog(EngineContext* ctx, int nargin, int nargout, void* user);
int dialogset(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
