// The variables of running code as source text or as a structure: dumpvar, variables,
// dump_variables and the walk over the locals and globals behind them.
#include <cstring>

#include "engine/call_frames.h"
#include "engine/lists.h"
#include "engine/stream_builtins.h"
#include "engine/streams.h"
#include "engine/strings.h"
#include "engine/variables.h"
#include "vm/source_text.h"

namespace mervato {

namespace {

// Writes a line of its own, such as "global x", ahead of the assignment of the value.
int write_declaration(EngineContext* ctx, int fd, const char* name, int name_len,
                      Declaration declaration) {
    const char* word = declaration == Declaration::global ? "global " : "persistent ";
    if (int e = stream_write(ctx, fd, word, -1)) return e;
    if (int e = stream_write(ctx, fd, name, name_len)) return e;
    return stream_write_newline(ctx, fd);
}

// Variable rows with tag -1 are the globals; emit_locals reports linked rows with another tag as
// persistent. The row is copied, so no pointer into the table is held while emit_variable pushes
// values.
int emit_globals(EngineContext* ctx, int fd, bool with_declarations) {
    for (int32_t row = 1; row < ctx->function_count; ++row) {
        const FunctionTableEntry r = function_rows(ctx)[row];
        if (r.kind != kRowVariable || r.tag != -1) continue;
        const char* name = nullptr;
        int length = 0;
        if (name_pool_get(ctx, r.name_or_library, &name, &length) != err::ok) continue;
        // A global without a value block gives a null pointer. emit_variable then writes at most
        // its declaration.
        const void* packed = r.block > 0 ? heap_data(ctx, r.block) : nullptr;
        const Declaration d = with_declarations ? Declaration::global : Declaration::none;
        if (int e = emit_variable(ctx, fd, packed, name, length, d)) return e;
    }
    return err::ok;
}

// Without an owning frame there are no locals to show, which is a success with no output.
int emit_locals(EngineContext* ctx, int fd, bool with_declarations) {
    const int32_t owner = owning_frame(ctx);
    if (owner < 0) return err::ok;
    const int32_t count = frame_at(ctx, owner)->nlocals;
    for (int32_t n = 0; n < count; ++n) {
        const char* record = find_local_name(ctx, n);
        if (record == nullptr) continue;
        int length = 0;
        // A name may fill the whole record without a NUL, so the length is bounded here and the
        // copy is passed on with its length, not as a terminated string.
        while (length < kLocalNameBytes && record[length] != '\0')
            ++length;
        // Copied: the name records may move while values are pushed.
        char name[kLocalNameBytes];
        std::memcpy(name, record, static_cast<size_t>(length));
        // The raw slot is kept beside the resolved one: it shows whether the local is a link to a
        // global or persistent variable, while the resolved slot leads to the value.
        const int32_t raw = frame_slots(ctx, owner)[n];
        const int32_t* slot = resolve_variable_slot(ctx, n);
        // Locals without a value are left out entirely, with no declaration even when they are
        // linked; emit_globals differs in this.
        if (slot == nullptr || *slot <= 0) continue;
        Declaration d = Declaration::none;
        int32_t row = 0;
        if (with_declarations && is_global_link(ctx, raw, &row))
            d = function_rows(ctx)[row].tag == -1 ? Declaration::global : Declaration::persistent;
        if (int e = emit_variable(ctx, fd, heap_data(ctx, *slot), name, length, d)) return e;
    }
    return err::ok;
}

}  // namespace

// Takes one of two forms. With a descriptor it writes an optional declaration and then the
// assignment; with a negative one it adds the value as a field to the structure that
// collect_variables has pushed.
int emit_variable(EngineContext* ctx, int fd, const void* packed, const char* name, int name_len,
                  Declaration declaration) {
    if (fd >= 0 && declaration != Declaration::none)
        if (int e = write_declaration(ctx, fd, name, name_len, declaration)) return e;
    // Comes after the declaration, so a declared variable without a value still gets its "global"
    // line.
    if (packed == nullptr) return err::ok;
    if (int e = push_packed(ctx, packed)) return e;
    if (fd < 0) {
        if (int e = make_list(ctx, 1, true, name, name_len)) return e;
        return err::ok;
    }
    // Needed as an argument, but without meaning for stream output, which uses no buffer.
    int32_t len = 0;
    return value_to_source(ctx, nullptr, 0, &len, fd, name, name_len, false, kSourceDigits);
}

// A negative descriptor collects into a structure left on the stack. That structure must exist
// before the first variable is added, and it stays empty when there are none.
int collect_variables(EngineContext* ctx, int fd, bool with_declarations, bool globals) {
    if (fd < 0)
        if (int e = make_list(ctx, 0, false, "", 0)) return e;  // the empty structure
    if (globals) return emit_globals(ctx, fd, with_declarations);
    return emit_locals(ctx, fd, with_declarations);
}

int dump_variables(EngineContext* ctx, int fd, bool with_declarations, bool globals) {
    if (fd < 0) return err::badFileID;
    const int begin = stream_set_buffering(ctx, fd, true);
    // A descriptor that answers err::badFileID to the buffering request is not refused here; the
    // output goes on, and the same answer is ignored when buffering ends.
    if (begin != err::ok && begin != err::badFileID) return begin;
    const int e = collect_variables(ctx, fd, with_declarations, globals);
    int end = stream_set_buffering(ctx, fd, false);
    if (end == err::badFileID) end = err::ok;
    // Buffering has been ended even after a failed walk, and the walk's error takes precedence.
    return e != err::ok ? e : end;
}

int variables(EngineContext* ctx) {
    return collect_variables(ctx, -1, false, false);
}

// The value is on top, the name below it and the descriptor deepest. A descriptor excludes a text
// result, so three arguments with an output are refused.
int dumpvar(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin == 3 && nargout >= 1) return err::tooManyArgout;
    int32_t fd = 1;
    if (nargin == 3) {
        double x = 0;
        if (get_real_scalar(ctx, 2, &x) != err::ok) return err::wrongType46;
        // Tested before the conversion to an integer, so that -1 gives err::badFileID.
        if (x < 0) return err::badFileID;
        if (int e = get_int_scalar(ctx, 2, false, &fd)) return e;
    }
    char name[kLocalNameBytes + 1];
    int name_len = 0;
    if (nargin >= 2) {
        if (get_string_into(ctx, 1, name, sizeof name, &name_len) != err::ok)
            return err::wrongType46;
    }
    const char* name_or_null = nargin >= 2 ? name : nullptr;
    if (nargout < 1) {
        if (int e = check_sandbox_descriptor(ctx, fd)) return e;
        int32_t len = 0;
        if (int e = value_to_source(ctx, nullptr, 0, &len, fd, name_or_null, name_len, false,
                                    kSourceDigits))
            return e;
        // value_to_source has already consumed the value, which leaves nargin - 1 arguments: two
        // after a call with descriptor and name.
        drop_below(ctx, 0, nargin - 1);
        return nargout < 0 ? push_void(ctx) : err::ok;
    }
    // The text is built in a char row of a quarter of the free room, below the value.
    int32_t free_bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &free_bytes, &low);
    // Counted in 16-bit characters: 4000 free bytes give 500 characters, which take 1000 bytes.
    int capacity = free_bytes / 8;
    void* data = nullptr;
    if (int e = begin_string(ctx, &capacity, &data)) return e;
    // value_to_source works on the top value, so the value goes back above the new text row.
    reverse_top(ctx, 2);
    // The row changed its place in the swap, so its elements are looked up again instead of using
    // the pointer from begin_string.
    ArrayHeader* header = value_array_header(ctx, 1);
    if (header == nullptr) return err::dataOverflow;
    auto* text = reinterpret_cast<uint16_t*>(array_elements(header));
    int32_t len = 0;
    const int e = value_to_source(ctx, text, capacity, &len, -1, name_or_null, name_len, false,
                                  kSourceDigits);
    if (e != err::ok) {
        // The value, or what the walk left above the text, is not this call's to keep.
        return e;
    }
    // The value is gone by now and the text row is on top; it is cut to the characters written,
    // and then the name below it, if given, is dropped.
    if (int e2 = set_string_length(ctx, len)) return e2;
    drop_below(ctx, 1, nargin - 1);
    return err::ok;
}

}  // namespace mervato
