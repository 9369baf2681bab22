// A desktop launcher for the tests: each argument vector is recorded instead of started.
#pragma once

#include <string>
#include <vector>

namespace mervato::testing {

/// The argument vectors recorded so far, in order.
inline std::vector<std::vector<std::string>>& recorded_launches() {
    static std::vector<std::vector<std::string>> launches;
    return launches;
}

/// A DesktopLauncher that records its argument vector and answers that it started.
inline bool record_launch(const char* const* argv) {
    std::vector<std::string> args;
    for (const char* const* a = argv; *a != nullptr; ++a) args.emplace_back(*a);
    recorded_launches().push_back(args);
    return true;
}

}  // namespace mervato::testing
