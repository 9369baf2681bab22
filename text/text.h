// Text encodings: the public interface of the text library. Other folders include only this
// header.
#pragma once

#include "text/base64.h"
#include "text/charsets.h"
#include "text/digests.h"

namespace mervato {

/// User data of the base64 rows: the built-in encodes ('e') or decodes ('d').
inline constexpr intptr_t kBase64Encode = 'e';
inline constexpr intptr_t kBase64Decode = 'd';

/// base64encode and base64decode, told apart by the row's user data.
int base64_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// md5 and sha1 of a string, an integer or logical array, or the rest of an open file.
int md5_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int sha1_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
