// The compile fixture: a compilation prepared as the engine's compiler prepares one.
#include "compile_fixture.h"

namespace mervato::testing {

CompileOutcome compile_application(MVTestHost& host, const std::string& text,
                                   bool single_application, const std::string& name) {
    CompileOutcome outcome{0, 0, -1, 0};
    const int32_t start = host.ctx()->record_words;
    outcome.status = mv_with_growth(host.holder(), [&](MVEngineContext* ctx) {
        // Each pass starts afresh: a failed pass leaves neither records nor a new instance.
        if (outcome.instance > 0) instance_delete(ctx, outcome.instance);
        outcome.instance = -1;
        ctx->record_words = start;
        if (single_application) {
            if (int e = mv_reset_state(ctx, false)) return e;
        }
        outcome.header = ctx->record_words;
        if (int e = mv_write_file_header(ctx, 0, 0, name.data(),
                                         static_cast<int32_t>(name.size()))) {
            return e;
        }
        MVCompileState state;
        mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()),
                            outcome.header, single_application);
        const int e = mv_parse_statements(host.holder(), &state);
        outcome.line = state.lex.line;
        outcome.instance = state.instance;
        return e;
    });
    MVEngineContext* ctx = host.ctx();
    if (outcome.status == 0 && outcome.instance >= 0) {
        mv_record_words(ctx)[outcome.header + 2] = outcome.instance;
        history_reset_levels(
            reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment)),
            outcome.instance);
    }
    return outcome;
}

}  // namespace mervato::testing
