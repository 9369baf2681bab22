// Compiles an application text through the engine's compiler, from the text given, in
// single-application or appended mode, keeping the source in its record when asked.
#pragma once

#include <string>

#include "mv/mv.h"
#include "mv_test_host.h"

namespace mervato::testing {

struct CompileOutcome {
    int status;
    int32_t line;      // the line recorded with a failure
    int32_t instance;  // -1 after a failure
    int32_t header;    // word index of the file header
};

CompileOutcome compile_application(MVTestHost& host, const std::string& text,
                                   bool single_application = true,
                                   const std::string& name = "app.mv", bool keep_source = false);

}  // namespace mervato::testing
