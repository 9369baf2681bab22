// Checked invariants. MV_CHECK(condition, "what must hold") states a fact the code relies on
// where losing it would corrupt the engine's areas silently. Builds that define MV_CHECKS=1
// (the sanitizer build) test it and, when it fails, print the file, the line and the text to
// stderr and abort; other builds compile it out: the condition is neither evaluated nor does it
// cost anything, but it still has to compile. The predicates below state the invariants of
// the stacks that several folders check.
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;

/// The frame at index has a positive link, its own words lie under the DescriptorStack top,
/// and the frame it links to ends at or below it.
bool frame_links_sound(const EngineContext* ctx, int32_t index);
/// Both stack tops lie inside their areas; above the innermost frame's own words (from the
/// bottom when there is none) lie whole descriptors whose data fit under the DataStack top.
bool stack_tops_sound(const EngineContext* ctx);

}  // namespace mervato

#if defined(MV_CHECKS) && MV_CHECKS

#include <cstdio>
#include <cstdlib>

namespace mervato {

[[noreturn]] inline void check_failed(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace mervato

#define MV_CHECK(condition, what) \
    ((condition) ? static_cast<void>(0) : ::mervato::check_failed(__FILE__, __LINE__, what))

#else

#define MV_CHECK(condition, what) static_cast<void>(sizeof(!(condition)))

#endif
