// Any value as VRK source text. Containers are walked without recursion: each is copied on the
// value stack and the copy expanded into its elements, first on top; the container stays below
// until its close. Per level the walk keeps the elements left and what the close must write.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/name_resolution.h"
#include "engine/extension.h"
#include "engine/lists.h"
#include "engine/streams.h"
#include "engine/typed_arrays.h"
#include "vm/source_writer.h"

namespace mervato {

namespace {

using source::Writer;

/// Levels of the walk; the value itself is level 1.
constexpr int kMaxLevels = 30;

// The walk keeps these in a fixed array indexed by depth. open_container sets the flags from the
// kind of container, walk reads field_prefix before each element, and close_container reads the
// others.
struct Level {
    // Includes the element being written: it drops by one once that element is finished, so a
    // nested container stays counted in its parent until its own close.
    int32_t left = 0;
    // Stays at the opening count, so that total - left + 1 gives the number of the current field.
    int32_t total = 0;
    char close = 0;
    bool dims = false;          // ",[dims])" after the close (cells, struct arrays)
    bool field_prefix = false;  // "'name'," before each element (structures, objects)
    bool field_list = false;    // ",{'a',...})" after the dims (struct arrays)
    bool class_name = false;    // ", 'Class')" after the close (objects)
};

using DumpHook = int (*)(EngineContext* ctx, void* buffer, int capacity, int* count, void* user);

// For dimensions 2, 3 and 4 this writes ",[2,3,4])"; the last parenthesis closes the "reshape("
// that the caller has written earlier.
int put_dims(Writer& w, int32_t ndims, const int32_t* dims) {
    if (int e = w.put(",[")) return e;
    for (int32_t k = 0; k < ndims; ++k) {
        if (k > 0)
            if (int e = w.put(",")) return e;
        if (int e = w.put_int(dims[k])) return e;
    }
    return w.put("])");
}

int put_pool_name(Writer& w, SymbolId id) {
    const char* name = nullptr;
    int length = 0;
    if (int e = name_pool_get(w.ctx(), id, &name, &length)) return e;
    return w.put(name, length);
}

// The top value through its type's "+wdump" row, else its "+dump" row.
int write_extension_object(Writer& w) {
    EngineContext* ctx = w.ctx();
    const int32_t tag = value_descriptor(ctx, 0)->extra;
    bool wide = true;
    // The wide row is preferred. Its hook counts 16-bit characters while the "+dump" hook counts
    // bytes, so the wide flag decides below how the count and the capacity are read.
    const ExtensionEntry* row = find_extension_by_name(ctx, "+wdump", nullptr, tag, nullptr);
    if (row == nullptr) {
        wide = false;
        row = find_extension_by_name(ctx, "+dump", nullptr, tag, nullptr);
    }
    if (row == nullptr || row->handler == nullptr) return err::wrongType;
    const auto hook = handler_as<DumpHook>(*row);
    void* user = entry_user_data(ctx, *row);
    const int32_t saved_tag = ctx->running_type_tag;
    // The tag is set for the length of the hook call. From here to its restoration failures are
    // kept in e instead of returned, so that the old tag comes back on errors too.
    ctx->running_type_tag = tag;
    int e = err::ok;
    int count = 0;
    if (w.buffer_mode()) {
        uint16_t* at = nullptr;
        int32_t* len = nullptr;
        int32_t capacity = 0;
        w.buffer_end(&at, &len, &capacity);
        // The hook writes straight behind the text so far. A byte hook gets the same number as its
        // capacity, though each place holds two bytes, so its output still fits once it is widened
        // to 16-bit characters.
        e = hook(ctx, at + *len, capacity - *len, &count, user);
        if (e == err::ok) {
            if (wide && count >= 0 && count <= capacity - *len)
                *len += count;
            else if (!wide)
                widen_in_place(at, len, count, capacity);
        }
    } else if ((e = w.flush()) == err::ok) {
        // The hook's buffer: a quarter of the free data stack, below the object.
        int32_t free_bytes = 0;
        void* low = nullptr;
        get_free_space(ctx, &free_bytes, &low);
        void* buffer = nullptr;
        // Rounded down to a multiple of 8: 1000 free bytes give 250, then 31 groups, so 248 bytes.
        const int32_t bytes = free_bytes / 4 / 8 * 8;
        e = push_binary(ctx, tag_word(BinaryTag::raw_bytes), bytes, &buffer);
        if (e == err::ok) {
            // Puts the object back on top, with the buffer below it; the hook is passed no value
            // and has to find the object on the stack.
            reverse_top(ctx, 2);
            const int capacity = wide ? bytes / 2 : bytes;
            e = hook(ctx, buffer, capacity, &count, user);
            if (e == err::ok && count > 0 && count <= capacity)
                e = wide ? stream_write_wide(ctx, w.fd(), static_cast<uint16_t*>(buffer), count)
                         : stream_write(ctx, w.fd(), static_cast<char*>(buffer), count);
            // Removes the buffer from under the object, which stays on top for write_leaf to drop.
            drop_below(ctx, 1, 1);
        }
    }
    ctx->running_type_tag = saved_tag;
    return e;
}

int write_array(Writer& w, const ValueDescriptor& d, const ArrayView& v) {
    const bool is_char = is_binary(d, BinaryTag::char_array);
    const bool is_logical = is_binary(d, BinaryTag::logical_array);
    const bool is_double =
        v.family == ArrayFamily::plain_double || v.family == ArrayFamily::nd_double;
    const bool is_single = v.family == ArrayFamily::single;
    // The imaginary plane follows the whole real plane: with 6 elements of 8 bytes it starts at
    // byte 48.
    const void* im = v.complex ? static_cast<const uint8_t*>(v.elements) +
                                     static_cast<size_t>(v.numel) * v.element_size
                               : nullptr;
    const int32_t* dims = v.dims();
    // An array of more than two dimensions is written as one row in storage order and given its
    // shape by reshape: a 2x3x2 array becomes a row of 12 elements followed by ",[2,3,2])".
    const bool two = v.ndims <= 2;
    const source::NumericArray a{
        v.elements, im,      two ? dims[0] : 1, two ? dims[1] : v.numel, is_double,
        is_single,  is_char, is_logical,        v.element_size,          v.is_unsigned};
    if (two) return source::write_numeric(w, a);
    if (int e = w.put("reshape(")) return e;
    if (int e = source::write_numeric(w, a)) return e;
    return put_dims(w, v.ndims, dims);
}

// Opens the List value on top: its opening text and a new level over its elements. The value
// stays below them (a struct array below the cell of its fields, which stays too).
int open_container(Writer& w, Level* level) {
    EngineContext* ctx = w.ctx();
    const int32_t kind = value_descriptor(ctx, 0)->extra;
    *level = Level{};
    // The default suits structures and also objects, whose fields are written as a structure
    // inside "class(". An object of class P with the field a comes out as class(struct('a',1),
    // 'P').
    const char* open = "struct(";
    level->close = ')';
    if (is_object_kind(kind)) {
        if (int e = w.put("class(")) return e;
        level->class_name = true;
        level->field_prefix = true;
    } else if (kind == list_kind_word(ListKind::list)) {
        open = "{";
        level->close = '}';
    } else if (kind == list_kind_word(ListKind::cell_array)) {
        open = "reshape({";
        level->close = '}';
        level->dims = true;
    } else if (kind == list_kind_word(ListKind::struct_array)) {
        // Comes out as cell2struct(reshape({...},[dims]),{'a','b'}). The copy of the struct array
        // is turned into a cell of its fields, which is then walked like any cell; the original
        // remains below it because the close needs its field names.
        open = "cell2struct(reshape({";
        level->close = '}';
        level->dims = true;
        level->field_list = true;
        if (int e = copy_values(ctx, 0, 1)) return e;
        if (int e = struct2cell(ctx)) return e;
    } else if (kind == list_kind_word(ListKind::structure)) {
        level->field_prefix = true;
    } else {
        return err::wrongType;
    }
    if (int e = w.put(open)) return e;
    // The copy is what gets expanded. The container itself must survive under its elements, since
    // walk reads field names from it and close_container its class or dimensions.
    if (int e = copy_values(ctx, 0, 1)) return e;
    int32_t count = 0;
    if (int e = expand_list(ctx, &count)) return e;
    // walk takes elements from the top, so the order is turned to write the first element first.
    reverse_top(ctx, count);
    // The count may be 0; walk then goes straight to the close, and an empty list gives "{}".
    level->left = count;
    level->total = count;
    return err::ok;
}

// Writes the close of the container now on top (its elements are gone) and drops it.
int close_container(Writer& w, const Level& level) {
    EngineContext* ctx = w.ctx();
    // This character ends the element list itself; what follows ends the calls wrapped around it.
    if (int e = w.put_char(static_cast<uint8_t>(level.close))) return e;
    if (level.class_name) {
        if (int e = w.put(", '")) return e;
        // For an object the descriptor's extra word, which served as the kind when the container
        // was opened, is the name id of its class.
        if (int e = put_pool_name(w, value_descriptor(ctx, 0)->extra)) return e;
        if (int e = w.put("')")) return e;
    } else if (level.dims) {
        int32_t ndims = 0, numel = 0, dims[kMaxListDims];
        // For a struct array the value on top is the cell made by struct2cell, so these are the
        // dimensions of that cell, as the reshape needs them.
        if (int e = get_cell_info(ctx, 0, &ndims, dims, &numel, nullptr)) return e;
        if (int e = put_dims(w, ndims, dims)) return e;
    }
    // For a struct array this drops the cell and brings the struct array to the top, where the
    // loop below reads it.
    drop_below(ctx, 0, 1);
    if (!level.field_list) return err::ok;
    // The struct array below the cell: its field names.
    if (int e = w.put(",{")) return e;
    for (int32_t n = 1;; ++n) {
        const char* name = nullptr;
        int32_t length = 0;
        // Fields are numbered from 1, and the first number without a name ends the list; this
        // failure is not reported.
        if (get_field_name(ctx, 0, n, &name, &length) != err::ok) break;
        if (n > 1)
            if (int e = w.put(",")) return e;
        if (int e = w.put("'")) return e;
        if (int e = w.put(name, length)) return e;
        if (int e = w.put("'")) return e;
    }
    drop_below(ctx, 0, 1);
    // The brace ends the list of names, the parenthesis the "cell2struct(" call.
    return w.put("})");
}

// Writes the top value that is no container and drops it, or, for an inline function that
// carries a packed value, opens a level over that value (*opened set).
int write_leaf(Writer& w, Level* inner, bool* opened) {
    EngineContext* ctx = w.ctx();
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    *opened = false;
    if (is_binary(d, BinaryTag::inline_function)) {
        const int16_t* code = nullptr;
        const char* text = nullptr;
        int32_t length = 0;
        const void* packed = nullptr;
        if (get_function_value(ctx, 0, &code, &text, &length, &packed) != err::ok || length <= 0)
            return err::wrongType;
        if (int e = w.put("inline(")) return e;
        if (int e = source::write_quoted(w, text, length)) return e;
        // Without a packed value the text is complete, as in inline('x+1'), and no level is
        // needed.
        if (packed == nullptr) {
            drop_below(ctx, 0, 1);
            return w.put(")");
        }
        if (int e = w.put(",")) return e;
        // The unpacked value goes on top of the inline function and is written as the single
        // element of a new level. The close of that level adds the ")" and drops the function.
        if (int e = push_packed(ctx, packed)) return e;
        *inner = Level{};
        inner->left = inner->total = 1;
        inner->close = ')';
        *opened = true;
        return err::ok;
    }
    if (is_binary(d, BinaryTag::function_reference)) {
        const char* name = nullptr;
        int32_t length = 0;
        get_function_reference_name(value_data(ctx, 0), &name, &length);
        if (name == nullptr) return err::wrongType;
        if (int e = w.put("@")) return e;
        if (int e = w.put(name, length)) return e;
    } else if (is_binary(d) && d.extra >= kFirstTypeTag) {
        if (int e = write_extension_object(w)) return e;
    } else {
        const ArrayView v = view_array(ctx, 0);
        // Char and logical arrays are accepted by their tag even when the view reports no numeric
        // family, provided that it has a header.
        const bool text_array =
            is_binary(d, BinaryTag::char_array) || is_binary(d, BinaryTag::logical_array);
        if (v.family == ArrayFamily::none && !(text_array && v.header != nullptr))
            return err::wrongType;
        if (int e = write_array(w, d, v)) return e;
    }
    drop_below(ctx, 0, 1);
    return err::ok;
}

// Each round either finishes one element of the current level, opens a level, or closes one. The
// elements of open levels lie on the stack above their containers, so every write must leave the
// stack exactly one element shorter.
int walk(Writer& w) {
    EngineContext* ctx = w.ctx();
    Level levels[kMaxLevels + 1];
    int top = 1;
    levels[1].left = levels[1].total = 1;
    for (;;) {
        // Checked again in each round, so that a long value ends with err::dataOverflow once the
        // remaining room falls below the margin.
        if (w.buffer_mode() && w.room() < source::kValueMargin) return err::dataOverflow;
        Level& level = levels[top];
        if (level.left == 0) {
            if (top == 1) return err::ok;
            // After the close the code falls through to the count below, now for the parent level,
            // because the closed container was one of the parent's elements.
            if (int e = close_container(w, level)) return e;
            --top;
        } else {
            if (level.field_prefix) {
                const char* name = nullptr;
                int32_t length = 0;
                // With 3 fields, left runs 3, 2, 1 and n runs 1, 2, 3. The container lies below
                // the elements still left, so left is also its position from the top.
                const int32_t n = level.total - level.left + 1;
                if (int e = get_field_name(ctx, level.left, n, &name, &length)) return e;
                if (int e = w.put("'")) return e;
                if (int e = w.put(name, length)) return e;
                if (int e = w.put("',")) return e;
            }
            bool opened = is_list_value(*value_descriptor(ctx, 0));
            if (opened && top == kMaxLevels) return err::wrongType;
            if (opened) {
                if (int e = open_container(w, &levels[top + 1])) return e;
            } else {
                if (int e = write_leaf(w, &levels[top + 1], &opened)) return e;
                if (opened && top == kMaxLevels) return err::wrongType;
            }
            if (opened) {
                // Skips the count below: the parent's element is finished when the new level
                // closes.
                ++top;
                continue;
            }
        }
        // Looked up again, since top may have changed above. A separator follows while elements
        // remain, and outside one-line form also "..." and a line end, which continue the
        // statement on the next line.
        Level& done = levels[top];
        if (--done.left > 0) {
            if (int e = w.put(", ")) return e;
            if (!w.one_line()) {
                if (int e = w.put("...")) return e;
                if (int e = w.newline()) return e;
            }
        }
    }
}

}  // namespace

// Consumes the value on top when it succeeds. A descriptor of 0 or more selects stream output,
// where buf may be null; a negative one appends to buf from *len on.
int value_to_source(EngineContext* ctx, uint16_t* buf, int32_t capacity, int32_t* len, int fd,
                    const char* name, int name_len, bool one_line, int digits) {
    if (fd < 0 && capacity - *len < source::kValueMargin) return err::dataOverflow;
    Writer w(ctx, fd, buf, capacity, len, one_line);
    w.set_digits(digits);
    if (fd >= 0)
        if (int e = source::set_buffering(ctx, fd, true)) return e;
    // From here on errors are collected in e, not returned, so that buffering is switched off
    // again on every path. The first error wins over one from ending the buffering.
    int e = source::write_named(w, name, name_len, true);
    if (e == err::ok) e = walk(w);
    if (e == err::ok) e = source::write_named(w, name, name_len, false);
    if (e == err::ok) e = w.flush();
    if (fd >= 0) {
        const int end = source::set_buffering(ctx, fd, false);
        if (e == err::ok) e = end;
    }
    return e;
}

}  // namespace mervato
