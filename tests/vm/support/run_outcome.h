// What a text run shows, for tests that run one text by two roads and expect the same: its
// status, both descriptors, the pending message and the stack tops once a failing run's frames
// are unwound.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "run_text.h"

namespace mervato::testing {

struct Outcome {
    int status = 0;
    std::string out, errors, message;
    int32_t descriptor_top = 0, data_used = 0;
    bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "status " << o.status << "\nout:\n"
              << o.out << "errors:\n"
              << o.errors << "message: " << o.message << "\ntops " << o.descriptor_top << ' '
              << o.data_used;
}

class OutcomeRunTest : public TextRunTest {
  protected:
    /// Runs the text at the optimisation level and reads what it shows.
    Outcome run_outcome(std::string_view text, int32_t level = 1) {
        Outcome o;
        o.status = run_text(text, level);
        o.out = out[1];
        o.errors = out[2];
        o.message = message();
        if (o.status != 0) unwind_frames(ctx, 0);
        o.descriptor_top = ctx->descriptor_top;
        o.data_used = ctx->data_used;
        return o;
    }
};

}  // namespace mervato::testing
