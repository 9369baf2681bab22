// Lists of values compiled for native callers, inline code values, the sandbox check over
// compiled code and the removal of an evaluation frame. The sandbox walk never reads past the
// end of the code it checks.
#include <algorithm>
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

// Opcodes that cannot reach outside the values they are given.
constexpr uint16_t kSafeOpcodes[] = {
    0,   1,   2,   3,   4,   5,   63,  209, 210, 211, 212, 213, 214, 215, 216, 217, 65,
    64,  87,  123, 131, 132, 243, 244, 248, 245, 317, 318, 285, 10,  6,   7,   11,  12,
    67,  13,  14,  19,  20,  21,  22,  23,  24,  27,  28,  316, 76,  66,  80,  81,  82,
    196, 296, 297, 298, 299, 307, 15,  16,  17,  18,  32,  33,  34,  335, 343, 346};

// The list is unsorted, so it is searched from end to end. One opcode missing from it makes
// code_is_sandbox_safe refuse the whole code.
bool is_safe_opcode(uint16_t opcode) {
    return std::find(std::begin(kSafeOpcodes), std::end(kSafeOpcodes), opcode) !=
           std::end(kSafeOpcodes);
}

bool readfn_installed(EngineContext* ctx) {
    return find_extension_by_name(ctx, "+readfn", nullptr, 0, nullptr) != nullptr;
}

// An extension row may run sandboxed when its own section is a "!" section and it is a
// constructor or shares its name with a safe core built-in.
bool extension_opcode_is_safe(EngineContext* ctx, int32_t opcode) {
    int32_t table = 0;
    int32_t row = 0;
    // The opcode less kFirstExtensionOpcode is a position that has to be turned into a table and a
    // row; a position that no table holds is refused.
    if (!locate_extension_position(ctx, opcode - kFirstExtensionOpcode, &table, &row)) return false;
    const ExtensionTableRef& ref = ctx->table_refs[table];
    if (!extension_row_is_safe(ref.entries, row)) return false;
    const ExtensionEntry& entry = ref.entries[row];
    if (entry.type_index < 0) return true;
    for (const CoreBuiltinEntry& core : core_builtin_table()) {
        if (is_core_end_row(core)) break;
        // The first core row with the same name decides the result. Only the low 16 bits of its
        // opcode field are the opcode.
        if (std::strcmp(core.name, entry.name) == 0)
            return is_safe_opcode(static_cast<uint16_t>(core.opcode & 0xFFFF));
    }
    return false;
}

// Pushes a frame, compiles the text into free data space, then claims that space as a matrix and
// points the code position at it. On success the frame stays in place for the virtual machine.
// When a step after the frame push fails, the frame is removed and the code kind becomes none.
// count may be null; otherwise it carries a number of values in and the compiled number out.
int compile_list(EngineContext* ctx, const char* text, int32_t length, int32_t* count, bool check) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    const char* names = nullptr;
    int32_t name_count = 0;
    // The names and the restricted state belong to the calling frame, so both are read before
    // enter_function pushes the new one.
    vm_local_names(ctx, &names, &name_count);
    if (ctx->descriptor_capacity - ctx->descriptor_top < kFrameHeaderWords + length)
        return err::stackOverflow;
    // Values that restricted code has made from text (str2obj) are made restricted too.
    const bool restricted = in_restricted_frame(ctx);
    if (int e = enter_function(ctx, nullptr, nullptr, 0, 0, 1, 0, false, false, 0)) return e;
    if (restricted) set_frame_restricted(ctx);
    // Half of the free space takes the code, and data_used is raised over it so that pushes made
    // while compiling land above. With 100 free doubles, half is 50 and the code may fill 4 * 50 =
    // 200 words.
    const int32_t half = (ctx->data_capacity - ctx->data_used) / 2;
    auto* code = reinterpret_cast<CodeWord*>(ctx->data_base + ctx->data_used);
    const int32_t saved_used = ctx->data_used;
    ctx->data_used += half;
    ctx->error_function = -1;
    int32_t words = 0;
    int32_t values = count ? *count : 0;
    int e = half > 1 ? compile_source(ctx, 0, text, length, false, code, 4 * half, &words,
                                      const_cast<char*>(names), &name_count, 0, kModeWorkspace, 1,
                                      1, &values, false, readfn_installed(ctx), false, false)
                     : static_cast<int>(err::dataOverflow);
    ctx->data_used = saved_used;
    double* data = nullptr;
    // The matrix must land exactly where the code was compiled, because the code is not copied.
    // Words round up to whole doubles: 9 words take (9 + 3) / 4 = 3 doubles, and the loop below
    // clears the 3 spare words.
    if (e == err::ok) e = push_matrix(ctx, 1, (words + 3) / 4, &data, nullptr);
    if (e == err::ok) {
        auto* placed = reinterpret_cast<CodeWord*>(data);
        for (int32_t k = words; k < 4 * ((words + 3) / 4); ++k)
            placed[k] = 0;
        frame_at(ctx, ctx->innermost_frame)->nargout = values;
        ctx->code_kind = static_cast<int32_t>(CodeKind::data_stack);
        ctx->code_offset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(data) -
                                                reinterpret_cast<uint8_t*>(ctx->data_base));
        // code_is_sandbox_safe sets this flag but does not clear it, so it has to be 0 before the
        // walk. It stays 0 when check is false.
        ctx->trusted_code = 0;
        if (count) *count = values;
        if (!check || code_is_sandbox_safe(ctx)) return err::ok;
        e = err::secViolation;
    }
    ctx->error_line = 0;
    ctx->error_function = -1;
    pop_eval_frame(ctx);
    // This comes after the frame is removed, so it replaces whatever code position the return
    // left.
    ctx->code_kind = static_cast<int32_t>(CodeKind::none);
    return e;
}

}  // namespace

int compile_string_in_frame(EngineContext* ctx, const char* text, int32_t length, int32_t* count) {
    return compile_list(ctx, text, length, count, true);
}

int compile_string_in_frame_trusted(EngineContext* ctx, const char* text, int32_t length,
                                    int32_t* count) {
    return compile_list(ctx, text, length, count, false);
}

// Builds an inline function value in place on the data stack: a word with the code length, the
// code, and a zero word. No frame is pushed and no local names are passed to the compiler.
int compile_inline_code(EngineContext* ctx, const char* text, int32_t length, int32_t library,
                        int32_t results) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    if (ctx->descriptor_capacity - ctx->descriptor_top < 3) return err::stackOverflow;
    const int32_t half = (ctx->data_capacity - ctx->data_used) / 2;
    if (half < 2) return err::dataOverflow;
    // The image goes after the code-length word of the value to be pushed.
    auto* base = reinterpret_cast<uint8_t*>(ctx->data_base + ctx->data_used);
    auto* image = reinterpret_cast<CodeWord*>(base + 2);
    // Two words are held back for the length word and the closing word. With half = 2 there are 16
    // bytes, so (16 - 4) / 2 = 6 code words fit.
    const int32_t capacity = (8 * half - 4) / 2;
    const int32_t saved_used = ctx->data_used;
    ctx->data_used += half;
    ctx->error_function = -2;
    int32_t words = 0;
    const int e =
        compile_source(ctx, library, text, length, false, image, capacity, &words, nullptr, nullptr,
                       0, kModeInlineExpression, 1, results, nullptr, false, true, false, false);
    ctx->data_used = saved_used;
    if (e != err::ok) return e;
    mark_if_restricted(ctx, image);
    // The length is stored in one signed 16-bit word, so longer code could not be recorded.
    if (words > 0x7FFF) return err::codeOverflow;
    if (words > capacity) return err::dataOverflow;
    const int32_t bytes = 2 + 2 * words + 2;
    void* data = nullptr;
    // push_binary clears only the last unit: save the words it may cover.
    const int32_t tail_start = ((bytes + 7) / 8 - 1) * 8;
    uint8_t tail[8];
    // With 5 words the value has 2 + 10 + 2 = 14 bytes in two units, and tail_start is 8. Clearing
    // bytes 8 to 15 would wipe the last two code words, so they are saved here and put back after
    // the push. The closing word then goes to byte 12, and bytes 14 and 15 are zeroed.
    std::memcpy(tail, base + tail_start, 8);
    if (int p = push_binary(ctx, tag_word(BinaryTag::inline_function), bytes, &data)) return p;
    std::memcpy(base + tail_start, tail, 8);
    const auto length_word = static_cast<CodeWord>(words);
    std::memcpy(base, &length_word, 2);
    const CodeWord no_source = 0;
    std::memcpy(base + 2 + 2 * words, &no_source, 2);
    for (int32_t k = bytes; k < ((bytes + 7) / 8) * 8; ++k)
        base[k] = 0;
    return err::ok;
}

// Walks the instructions at the current code position in order, without running them. Only
// reaching return_block gives true; an unlisted opcode, another kind of code or the end of the
// area gives false.
bool code_is_sandbox_safe(EngineContext* ctx) {
    const CodeWord* code = vm_get_code_pointer(ctx);
    if (code == nullptr) return false;
    // The walk ends at the end of the area that holds the code.
    const CodeWord* end = nullptr;
    if (ctx->code_kind == static_cast<int32_t>(CodeKind::data_stack))
        end = reinterpret_cast<const CodeWord*>(ctx->data_base + ctx->data_used);
    else if (ctx->code_kind == static_cast<int32_t>(CodeKind::code_area))
        end = reinterpret_cast<const CodeWord*>(ctx->code_base) + ctx->code_used;
    else
        return false;
    while (code < end) {
        const auto opcode = static_cast<uint16_t>(*code);
        if (opcode == static_cast<uint16_t>(Opcode::return_block)) {
            ctx->trusted_code = 1;
            return true;
        }
        if (opcode >= kFirstExtensionOpcode) {
            if (!extension_opcode_is_safe(ctx, opcode)) return false;
        } else if (!is_safe_opcode(opcode)) {
            return false;
        }
        const int32_t n = instruction_length(code);
        // A length of zero or less would stall the walk or turn it back, and an instruction that
        // crosses the end is incomplete; either refuses the code.
        if (n <= 0 || end - code < n) return false;
        code += n;
    }
    return false;
}

void pop_eval_frame(EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return;
    // With no results expected, the return has none to hand over.
    frame_at(ctx, ctx->innermost_frame)->nargout = 0;
    return_simple(ctx);
}

}  // namespace mervato
