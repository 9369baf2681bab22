// Runs the TeX engine over a test string with a 256 KiB pool and records what it reports as one
// line of events: v+ v- h+ h- m+ m- d+ d- ^+ ^- _+ _- (groups), 'c' (text character), {c,k}
// (math character c of class k), P (paragraph), #n (parameter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/tex.h"

namespace mervato::testing {

struct TexOptions {
    int chunk = 1024;         // characters per read
    bool symbols = false;     // define the symbol macros
    bool parameters = false;  // install a parameter callback
    bool mathml = false;      // init_tex_mathml instead of the recording callbacks
};

class TexSession {
  public:
    TexSession();
    /// Clears the engine over the pool and prepares it; the input follows with run().
    int prepare(const TexOptions& options = {});
    /// Sets the input (UTF-8) and runs the engine.
    int run(const std::string& tex);
    /// prepare and run in one.
    int run(const std::string& tex, const TexOptions& options);
    /// The writer's result in UTF-8 (the error code's text when it fails).
    std::string mathml();

    TexEngine engine{};
    std::string events;
    std::string messages;
    std::vector<TexChar> input;
    size_t position = 0;
    int chunk = 1024;
    std::vector<uint64_t> pool;  // 256 KiB, 8-byte aligned
};

/// Characters as UTF-8.
std::string utf8_of(const TexChar* chars, int count);

}  // namespace mervato::testing
