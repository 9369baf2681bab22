// Introspection built-ins: what a name is, which functions, libraries, variables, operators and
// threads exist, how much memory is in use, and which platform and features are present.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// hasfeature(name): true when name equals one line of the feature list, the row's user data
/// (NUL-terminated, one feature name a line).
int hasfeature(EngineContext* ctx, int nargin, int nargout, void* user);

/// ispc, isunix, ismac: true when the row's user data is 't'.
int platform_test(EngineContext* ctx, int nargin, int nargout, void* user);
/// isglobal(name): the local of that name in the frame owning the locals is linked to a global.
int isglobal(EngineContext* ctx, int nargin, int nargout, void* user);
/// which(name): "(var)/", the qualified function name, "(native)/", "(keyword)/" or "".
int which(EngineContext* ctx, int nargin, int nargout, void* user);
/// iskeyword() lists the reserved keywords; iskeyword(name) tests one.
int iskeyword(EngineContext* ctx, int nargin, int nargout, void* user);

/// info([topic], fd=n): the version text, or one listing (written, or one result).
int info(EngineContext* ctx, int nargin, int nargout, void* user);
/// inmem(fd=n): the listing of the compiled functions.
int inmem(EngineContext* ctx, int nargin, int nargout, void* user);
/// memory(['details'], fd=n): the memory in use and available.
int memory(EngineContext* ctx, int nargin, int nargout, void* user);

/// The text memory writes for an amount of bytes: n " bytes" below 64 KiB, n / 1024 " KB"
/// below 64 MiB, else n / 1048576 " MB" (divisions rounded down). out holds kMemoryAmountBytes;
/// answers the length written (no terminator). bytes must not be negative.
inline constexpr int kMemoryAmountBytes = 32;
int memory_amount_text(int64_t bytes, char* out);

/// help([name], fd=n): the hint lines, or the help text of a user function, built-in or help-file
/// entry; "Sorry, no help about " and the name when none exists (one result: whether found).
int help(EngineContext* ctx, int nargin, int nargout, void* user);
/// lookfor(text, fd=n): the functions and help entries whose name or short description holds
/// the text (without regard to case), each written once as a help link and its description.
int lookfor(EngineContext* ctx, int nargin, int nargout, void* user);
/// The search of lookfor over 8-bit text, writing on fd.
int lookfor_text(EngineContext* ctx, int fd, const char* text, int32_t length);
/// The active calls from the innermost outwards, each "name;line" (one result: a struct array
/// {name, line}); "all" goes on past frames entered from native code.
int call_stack(EngineContext* ctx, int nargin, int nargout, void* user);

/// Room for a name read from a text argument by these built-ins (terminator included); a longer
/// name matches nothing.
inline constexpr int kQueryNameRoom = 128;

/// User data of the platform rows.
inline constexpr intptr_t kPlatformYes = 't';
inline constexpr intptr_t kPlatformNo = 'f';


}  // namespace mervato
