// compile_source, the single entry of compilation: the image header, the split into statement
// records, code generation over them, removal of the name table and jump threading. Records
// live in the free DataStack room and the block stack in the free DescriptorStack room, both
// kept clear of the caller's code buffer and name table; nothing is allocated.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "compiler/compiler.h"
#include "compiler/local_name_index.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_codegen_state.h"
#include "compiler/statement_splitter.h"

namespace mervato {

namespace {

// Address ranges as integers: the caller's buffers need not lie in the block at all.
struct Range {
    uintptr_t begin;
    uintptr_t end;
    size_t size() const { return end > begin ? end - begin : 0; }
};

template <typename T>
Range range_of(const T* p, size_t count) {
    const auto begin = reinterpret_cast<uintptr_t>(p);
    return {begin, p ? begin + count * sizeof(T) : begin};
}

// The largest part of free that overlaps none of the taken ranges, its ends aligned to
// `align`.
Range largest_clear_part(Range free, std::initializer_list<Range> taken, size_t align) {
    constexpr int kMostParts = 4;
    Range parts[kMostParts] = {free};
    int count = 1;
    for (const Range& t : taken) {
        if (t.size() == 0) continue;
        const int n = count;
        for (int i = 0; i < n; ++i) {
            Range& part = parts[i];
            if (t.end <= part.begin || t.begin >= part.end) continue;
            const Range after{t.end, part.end};
            part.end = t.begin;
            if (after.size() > 0 && count < kMostParts) parts[count++] = after;
        }
    }
    Range best{free.begin, free.begin};
    for (int i = 0; i < count; ++i) {
        if (parts[i].size() > best.size()) best = parts[i];
    }
    const uintptr_t up = (best.begin + align - 1) & ~(align - 1);
    const uintptr_t down = best.end & ~(align - 1);
    return down > up ? Range{up, down} : Range{best.begin, best.begin};
}

int32_t words_in(Range r) {
    const size_t words = r.size() / 4;
    return words > INT32_MAX ? INT32_MAX : static_cast<int32_t>(words);
}

bool fits_code_word(int32_t value) {
    return value >= INT16_MIN && value <= INT16_MAX;
}

// Removes the name table of a function image: the instructions move down behind the input
// words and code_length shrinks by the 16 x L words removed.
void drop_name_table(CodeWord* code, int32_t* code_length) {
    CodeImageHeader* h = image_header(code);
    if (h->flags & kImageNoNames) return;
    const int32_t names = image_names_offset(code);
    const int32_t instructions = image_code_offset(code);
    std::memmove(code + names, code + instructions,
                 static_cast<size_t>(*code_length - instructions) * sizeof(CodeWord));
    *code_length -= instructions - names;
    h->flags = static_cast<CodeWord>(h->flags | kImageNoNames);
}

}  // namespace

int compile_source(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                   bool stop_at_function, CodeWord* code, int32_t capacity, int32_t* code_length,
                   char* names, int32_t* name_count, int32_t name_capacity, int32_t mode,
                   int32_t first_line, int32_t nargout, int32_t* value_count, bool ans_mode,
                   bool declare_functions, bool skip_definitions, bool compact_names) {
    std::memset(ctx->error_context_name, 0, sizeof ctx->error_context_name);
    if (mode < kModeInlineExpression) return err::badArg;
    const bool has_header = mode != kModeWorkspace;
    // The first line, and for an inline expression the result count, are 16-bit header words.
    if (has_header && !fits_code_word(first_line)) return err::compOutOfMemory;
    if (mode == kModeInlineExpression && !fits_code_word(nargout)) return err::compOutOfMemory;

    // Step 1: the record area and the block stack, clear of the caller's text and buffers.
    const Range taken_code = range_of(code, capacity > 0 ? static_cast<size_t>(capacity) : 0);
    const Range taken_names = range_of(
        names,
        names && name_capacity > 0 ? static_cast<size_t>(name_capacity) * kImageNameBytes : 0);
    const Range taken_text = range_of(text, length > 0 ? static_cast<size_t>(length) : 0);
    int32_t free_bytes = 0;
    void* low_end = nullptr;
    get_free_space(ctx, &free_bytes, &low_end);
    const Range data_free = range_of(static_cast<uint8_t*>(low_end),
                                     free_bytes > 0 ? static_cast<size_t>(free_bytes) : 0);
    const Range record_room =
        largest_clear_part(data_free, {taken_code, taken_names, taken_text}, 8);
    const Range descriptor_free =
        range_of(ctx->descriptor_base + ctx->descriptor_top,
                 static_cast<size_t>(ctx->descriptor_capacity - ctx->descriptor_top));
    const Range block_room =
        largest_clear_part(descriptor_free, {taken_code, taken_names, taken_text}, 4);

    // While compiling, the innermost frame shows the statement's line and the mode, so that a
    // message composed on the spot points at the statement; both words return on success.
    CallFrame* frame = ctx->innermost_frame >= 0 ? frame_at(ctx, ctx->innermost_frame) : nullptr;
    const int32_t saved_line = frame ? frame->line : 0;
    const int32_t saved_function = frame ? frame->function_id : 0;
    if (frame) frame->function_id = mode;

    // Step 2.
    *code_length = 0;
    if (mode == kModeInlineExpression) {
        if (capacity < kImageHeaderWords) return err::codeOverflow;
        *image_header(code) = {kImageNoNames, 0, 0, static_cast<CodeWord>(nargout),
                               static_cast<CodeWord>(first_line)};
        *code_length = kImageHeaderWords;
    }

    // Step 3. Workspace text and inline expressions declare into the caller's table.
    const bool header_mode = mode >= 0 || mode == kModeUnnamedFunction;
    const bool caller_names = mode == kModeWorkspace || mode == kModeInlineExpression;
    auto* records = reinterpret_cast<int32_t*>(record_room.begin);
    int32_t record_words = 0;
    // The name index takes the end of the record room: four words per name the text can hold
    // (a new name takes at least two characters), at most a quarter of the room.
    int32_t record_capacity = words_in(record_room);
    const int64_t most_names = (caller_names ? (name_count ? *name_count : 0) : 0) +
                               static_cast<int64_t>(length) / 2 + 1;
    const int64_t index_words = std::min<int64_t>(4 * most_names, record_capacity / 4);
    LocalNameIndex name_index;
    name_index.attach(records + (record_capacity - index_words), static_cast<int32_t>(index_words));
    record_capacity -= static_cast<int32_t>(index_words);
    const SplitRequest split{records,
                             record_capacity,
                             &record_words,
                             text,
                             length,
                             stop_at_function,
                             code,
                             capacity,
                             code_length,
                             caller_names ? names : nullptr,
                             caller_names ? name_count : nullptr,
                             caller_names ? name_capacity : 0,
                             header_mode,
                             skip_definitions,
                             first_line,
                             true,
                             &name_index};
    if (int e = split_statements(ctx, split)) return e;

    // Step 4.
    const bool define = has_header && (image_header(code)->flags & kImageDefine) != 0;
    const char* code_names = nullptr;
    int32_t code_name_count = 0;
    if (caller_names) {
        code_names = names;
        code_name_count =
            mode == kModeWorkspace ? (name_count ? *name_count : 0) : image_header(code)->locals;
    } else {
        const CodeImageHeader* h = image_header(code);
        if (!(h->flags & kImageNoNames)) {
            code_names = reinterpret_cast<const char*>(code + image_names_offset(code));
        }
        code_name_count = h->locals;
    }
    const codegen::Request generate{library,
                                    records,
                                    record_words,
                                    reinterpret_cast<int32_t*>(block_room.begin),
                                    words_in(block_room),
                                    code,
                                    capacity,
                                    code_length,
                                    mode,
                                    define,
                                    define ? 1 : nargout,
                                    value_count,
                                    code_names,
                                    code_name_count,
                                    mode == kModeInlineExpression,
                                    ans_mode,
                                    declare_functions,
                                    &name_index};
    if (int e = codegen::generate(ctx, generate)) return e;

    // Step 5.
    if (compact_names && has_header) drop_name_table(code, code_length);

    // Step 6: threading starts after the header, input words and names of an image.
    if (ctx->optimisation_level > 1) {
        const int32_t start = has_header ? image_code_offset(code) : 0;
        if (*code_length > start) {
            thread_jumps(code + start, *code_length - start, ctx->optimisation_level > 2);
        }
    }

    // Step 7.
    ctx->error_function = -1;
    ctx->error_line = 0;
    if (frame) {
        frame->line = saved_line;
        frame->function_id = saved_function;
    }
    return 0;
}

}  // namespace mervato
