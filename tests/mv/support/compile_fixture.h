// Compiles an application text the way the engine's compiler prepares a compilation: in
// single-application mode the state is reset first; a file header, the statements, then the
// instance id in the header and the undo levels reset, all inside the growth retry.
#pragma once

#include <string>

#include "mv/mv.h"
#include "mv_test_host.h"

namespace mervato::testing {

struct CompileOutcome {
    int status;
    int32_t line;      // the lexer's line when the statements stopped
    int32_t instance;  // -1 when no statement created one
    int32_t header;    // word index of the file header
};

CompileOutcome compile_application(MVTestHost& host, const std::string& text,
                                   bool single_application = true,
                                   const std::string& name = "app.mv");

}  // namespace mervato::testing
