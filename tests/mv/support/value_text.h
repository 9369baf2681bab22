// Values in tests as VRK text: a command line run as it stands (the call context kept), an
// expression evaluated onto the value stack, and the top value taken off as its source text.
#pragma once

#include <string>
#include <vector>

#include "vm/vm.h"

namespace mervato::testing {

/// Runs the text as a command line to its end, without touching the call context; the status.
inline int run_command(EngineContext* lang, const std::string& text) {
    int status =
        execute_command_line(lang, text.data(), static_cast<int32_t>(text.size()), true);
    while (status == err::suspended)
        status = vm_run(lang, 0);
    return status;
}

/// Pushes the value of the expression (trusted code: it may call any function); 0 or the error.
inline int push_expression(EngineContext* lang, const std::string& text) {
    int32_t count = 0;
    if (int e = compile_string_in_frame_trusted(lang, text.data(),
                                                static_cast<int32_t>(text.size()), &count))
        return e;
    if (count != 1) {
        pop_eval_frame(lang);
        return err::tooManyArgin;
    }
    return vm_run(lang, 0);
}

/// Removes the top value and gives its source text, or "<error>".
inline std::string take_source(EngineContext* lang) {
    std::vector<uint16_t> text(4096);
    int32_t n = 0;
    const int e = value_to_source(lang, text.data(), 4096, &n, -1, nullptr, 0, true, 15);
    if (e != 0) return "<" + std::to_string(e) + ">";
    return std::string(text.begin(), text.begin() + n);
}

}  // namespace mervato::testing
