// Language-level runs over the interpreter fixture: workspace text compiled against the base
// frame's names and run from the CodeArea; the base frame's variables read back by name.
#include "run_text.h"

#include <cstring>
#include <vector>

#include "compiler/compiler.h"

namespace mervato::testing {

// The assembler starts without a function header, so its code_start() is 0 and run begins at the
// first compiled word.
int TextRunTest::run_text(std::string_view text, int32_t level, int yield_on_loop) {
    Assembler a;
    if (int e = compile_text(text, &a, level)) return e;
    return run(a, yield_on_loop);
}

int TextRunTest::compile_text(std::string_view text, Assembler* a, int32_t level) {
    ctx->optimisation_level = level;
    CallFrame* base = frame_at(ctx, 0);
    // The name table lies in the base frame behind its name_capacity slots. The compiler gets this
    // table and the address of nlocals, so names added by one text are still found by the next
    // one.
    auto* names = reinterpret_cast<char*>(frame_slots(ctx, 0) + base->name_capacity);
    constexpr int32_t kCapacity = 1 << 15;
    std::vector<CodeWord> code(kCapacity, 0);
    int32_t length = 0;
    // A text that does not compile shows nothing, not what the last run showed.
    out[1].clear();
    out[2].clear();
    const int compiled =
        compile_source(ctx, 0, text.data(), static_cast<int32_t>(text.size()), false, code.data(),
                       kCapacity, &length, names, &base->nlocals, base->name_capacity,
                       kModeWorkspace, 1, 0, nullptr, false, true, false, false);
    if (compiled != 0) return compiled;
    // The buffer is cut to the words produced, or its zero filling would be appended as code too.
    code.resize(static_cast<size_t>(length));
    a->append(code);
    return 0;
}

// A failed ASSERT leaves only this function, so the calling test goes on.
void TextRunTest::define_text(const std::string& name, std::string_view source) {
    ASSERT_EQ(
        define_function_from_text(ctx, name.data(), static_cast<int>(name.size()), nullptr, 0, 0,
                                  source.data(), static_cast<int32_t>(source.size()), 1, false),
        0)
        << message();
}

int32_t TextRunTest::local_index(const char* name) {
    const CallFrame* base = frame_at(ctx, 0);
    const auto* names = reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
    const size_t n = std::strlen(name);
    for (int32_t k = 0; k < base->nlocals; ++k) {
        const char* entry = names + static_cast<size_t>(k) * kLocalNameBytes;
        // Comparing n characters alone would let "ab" match "abc"; the zero behind them rules that
        // out. A name of kLocalNameBytes or more skips this check, as entry[n] would lie outside
        // the record.
        if (std::strncmp(entry, name, n) == 0 && (n >= kLocalNameBytes || entry[n] == 0)) return k;
    }
    return -1;
}

std::string TextRunTest::variable(const char* name) {
    const int32_t k = local_index(name);
    if (k < 0 || frame_slots(ctx, 0)[k] < 0) return "<none>";
    // k is an index into the base frame's locals, so it is loaded only while that frame is the
    // innermost one. A run that failed inside a function can leave other frames above it.
    if (ctx->innermost_frame != 0) return "<not at the base frame>";
    if (load_variable(ctx, k) != 0) return "<none>";
    std::string shown = describe(0);
    // Only the loaded copy is dropped; the variable stays as it was.
    drop_below(ctx, 0, 1);
    return shown;
}

std::string TextRunTest::message() const {
    if (ctx->pending_message_block < 0) return "<none>";
    return message_block_text(ctx, ctx->pending_message_block);
}

// The identifier passes through the value stack: it is pushed, copied into a zeroed 64-byte buffer
// and dropped again, so the stack is left as it was found.
std::string TextRunTest::identifier(int code) {
    if (push_error_identifier(ctx, code) != 0) return "?";
    char text[64] = {};
    get_string_into(ctx, 0, text, sizeof text, nullptr);
    drop_below(ctx, 0, 1);
    return text;
}

}  // namespace mervato::testing
