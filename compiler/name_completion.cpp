// Completion of a name prefix over every name the engine knows. The result is always a prefix
// of the first candidate, so it needs no buffer of its own.
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

// Extends a typed prefix to the longest start shared by all known names that begin with it. Each
// source of names is fed through one merge step, which keeps a pointer to the first match and
// shortens its length as further matches disagree. With prefix "st", "strcat" then "strlen" leave
// "str", three bytes, no longer unique. Because the result points into the first match's own
// storage, it has to be read with its length, not up to a NUL.
void merge_completion_candidate(CompletionState* state, const char* candidate, int length) {
    if (length < state->prefix_length ||
        std::memcmp(candidate, state->prefix, static_cast<size_t>(state->prefix_length)) != 0)
        return;
    if (state->result == nullptr) {
        state->result = candidate;
        state->result_length = length;
        state->unique = true;
        return;
    }
    int common = 0;
    while (common < state->result_length && common < length &&
           state->result[common] == candidate[common])
        ++common;
    state->result_length = common;
    state->unique = false;
}

bool complete_name(EngineContext* ctx, const char** prefix, int* length) {
    CompletionState state{*prefix, *length};
    auto merge = [&](const char* text) {
        merge_completion_candidate(&state, text, static_cast<int>(std::strlen(text)));
    };
    for (const char* k = next_reserved_keyword(nullptr); k; k = next_reserved_keyword(k))
        merge(k);
    // Only the base frame's locals take part. Their names start behind the frame header and
    // name_capacity further words.
    if (ctx->innermost_frame >= 0 && ctx->descriptor_top > kFrameHeaderWords) {
        const CallFrame* base = frame_at(ctx, 0);
        const auto* names = reinterpret_cast<const char*>(ctx->descriptor_base + kFrameHeaderWords +
                                                          base->name_capacity);
        for (int32_t k = 0; k < base->nlocals && k < base->name_capacity; ++k) {
            const char* name = names + kLocalNameBytes * k;
            // strnlen covers a name that fills its whole entry and so has no NUL.
            merge_completion_candidate(&state, name,
                                       static_cast<int>(strnlen(name, kLocalNameBytes)));
        }
    }
    for (int n = 0;; ++n) {
        const SymbolId id = name_pool_entry(ctx, n);
        if (id == 0) break;
        const char* name = nullptr;
        int name_length = 0;
        if (name_pool_get(ctx, id, &name, &name_length) == 0)
            merge_completion_candidate(&state, name, name_length);
    }
    for (int32_t t = 0; t < ctx->table_count; ++t)
        for (int32_t k = 0; k < ctx->table_refs[t].count; ++k)
            merge(ctx->table_refs[t].entries[k].name);
    for (const CoreBuiltinEntry& core : core_builtin_table()) {
        if (is_core_end_row(core)) break;
        merge(core.name);
    }
    // Without a match the caller's prefix and length stay as they came.
    if (state.result != nullptr) {
        *prefix = state.result;
        *length = state.result_length;
    }
    return state.unique;
}

}  // namespace mervato
