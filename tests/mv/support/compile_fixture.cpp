// The compile fixture: one compilation through the engine's compiler.
#include "compile_fixture.h"

#include "engine/errors.h"
#include "mv/compile_source.h"

namespace mervato::testing {

// Compiles one source text into the test host and gathers status, instance, failure line and
// header position in one outcome, which the fixtures use to find the application's records.
CompileOutcome compile_application(MVTestHost& host, const std::string& text,
                                   bool single_application, const std::string& name,
                                   bool keep_source) {
    // The header position is taken before compiling, while record_words still marks the end of the
    // existing records; a single application starts at 0.
    CompileOutcome outcome{0, 0, -1, single_application ? 0 : host.ctx()->record_words};
    int32_t new_instance = 0;
    MVCompileRequest request{};
    request.holder = host.holder();
    request.new_instance = single_application ? nullptr : &new_instance;
    request.file_name = name.data();
    request.file_name_length = static_cast<int32_t>(name.size());
    request.source = text.data();
    request.source_length = static_cast<int32_t>(text.size());
    request.keep_source = keep_source;
    // Clears any earlier error, so the line read after compiling cannot stem from a previous
    // failure.
    clear_last_error(host.lang());
    outcome.status = mv_compile_source(&request);
    outcome.instance = outcome.status == 0 ? request.instance : -1;
    // The line of a failure is recorded with it.
    outcome.line = format_error_location(host.lang(), nullptr, 0, nullptr, 0);
    return outcome;
}

}  // namespace mervato::testing
