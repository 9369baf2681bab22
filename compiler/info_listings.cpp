// info, inmem and memory: the version text, the listings of functions, libraries, variables,
// built-ins, operators, extension rows and threads, the sizes, and the memory in use. Each
// listing is written line by line inside one buffered section of the descriptor, or with one
// result gathered as a list (of structures, made a structure array at the end).
#include <bit>
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

// Longest line in bytes. Text beyond it is cut off without an error, so a very long name shortens
// its line and does not fail the listing.
constexpr int kLineRoom = 256;

// One listing in the making: a line assembled and written, or elements appended to the list
// pushed first.
class Listing {
public:
    // With to_value set, the topic functions push elements and leave fd unused; otherwise they
    // write lines to fd and push nothing.
    Listing(EngineContext* ctx, int fd, bool to_value) : ctx_(ctx), fd_(fd), to_value_(to_value) {}

    EngineContext* ctx() const { return ctx_; }
    bool to_value() const { return to_value_; }

    // A negative length means that text ends with a zero byte and is measured here; otherwise text
    // needs no terminator. Returns the object so that the pieces of a line can be chained.
    Listing& add(const char* text, int length = -1) {
        if (length < 0) length = static_cast<int>(std::strlen(text));
        // Clipping to the room left keeps used_ within 0 to kLineRoom. With 250 bytes used, a text
        // of 10 bytes adds its first 6, and later ones add nothing until the line is ended or
        // pushed.
        if (length > kLineRoom - used_) length = kLineRoom - used_;
        std::memcpy(line_ + used_, text, static_cast<size_t>(length));
        used_ += length;
        return *this;
    }
    // Digits come out lowest first and are then added in reverse: for -42 the array holds '2',
    // '4', and the line gets "-", "4", "2". The do loop runs at least once, so zero gives "0".
    Listing& add_int(int64_t n) {
        char digits[24];
        int k = 0;
        const bool negative = n < 0;
        // The negation is done in unsigned arithmetic, because negating the smallest int64_t as a
        // signed value would overflow.
        uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
        do {
            digits[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) add("-", 1);
        while (k > 0)
            add(&digits[--k], 1);
        return *this;
    }
    /// Writes the line assembled and a line end, and starts a new line.
    int end_line() {
        // The length is saved and used_ cleared before writing, so the next line starts empty even
        // when the write fails.
        const int n = used_;
        used_ = 0;
        if (int e = stream_write(ctx_, fd_, line_, n)) return e;
        return stream_write_newline(ctx_, fd_);
    }
    /// Pushes the line assembled as a string and starts a new line.
    int push_line() {
        const int n = used_;
        used_ = 0;
        // Clearing used_ leaves the bytes of line_ in place, so they can still be pushed here; the
        // next add overwrites them.
        return push_string(ctx_, n, line_);
    }
    /// Appends the top value to the result list beneath it.
    int append() { return make_list(ctx_, 1, true, nullptr, 0); }

private:
    EngineContext* ctx_;
    int fd_;
    bool to_value_;
    // Holds no terminating zero; only the first used_ bytes have a meaning.
    char line_[kLineRoom];
    int used_ = 0;
};

// Structures of the results: begin_struct, then each field's value pushed and named.
int begin_struct(EngineContext* ctx) {
    // The empty name, in place of the null pointer used for plain lists, is what asks for a
    // structure with named fields.
    return make_list(ctx, 0, false, "", 0);
}
// Moves the top value into the structure directly beneath it. The value must therefore be pushed
// immediately before this call, with nothing else left above the structure.
int name_field(EngineContext* ctx, const char* name) {
    return make_list(ctx, 1, true, name, -1);
}
// The length may be -1 for text that ends with a zero byte, as the built-in and operator listings
// use it.
int string_field(EngineContext* ctx, const char* name, const char* text, int length) {
    if (int e = push_string(ctx, length, text)) return e;
    return name_field(ctx, name);
}
int real_field(EngineContext* ctx, const char* name, double x) {
    if (int e = push_real(ctx, x)) return e;
    return name_field(ctx, name);
}
int logical_field(EngineContext* ctx, const char* name, bool b) {
    if (int e = push_logical(ctx, b ? 1 : 0)) return e;
    return name_field(ctx, name);
}

// The name of a function-table row (library, variable or function), and of a pool id.
void row_name(const EngineContext* ctx, int32_t row, const char** text, int* length) {
    // A failed lookup yields an empty name and not an error, so one row without a name does not
    // stop a whole listing.
    if (get_function_name(ctx, row, text, length) != err::ok) {
        *text = "";
        *length = 0;
    }
}
// Id 0 stands for no name and is answered as empty text without asking the pool. A function row
// with tag 0, which has no class, takes this path.
void pool_name(const EngineContext* ctx, SymbolId id, const char** text, int* length) {
    if (id == 0 || name_pool_get(ctx, id, text, length) != err::ok) {
        *text = "";
        *length = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Topics f, m and I: function rows.

enum class FunctionTopic { plain, methods, compiled };

int list_function(Listing& out, int32_t r, FunctionTopic topic) {
    EngineContext* ctx = out.ctx();
    const FunctionTableEntry& row = function_rows(ctx)[r];
    // A positive block is the offset of the compiled image, counted in code words from code_base.
    // The image header may be read only in that case, which is why first_line stays 0 otherwise.
    const bool compiled = row.block > 0;
    const int32_t library = row_library(row);
    // The private mark is a bit inside the word that also holds the name or library, so it has to
    // be masked out; the cast makes this an unsigned bit test.
    const bool is_private = (static_cast<uint32_t>(row.name_or_library) & kRowPrivate) != 0;
    int first_line = 0;
    if (compiled) {
        const auto* image = reinterpret_cast<const CodeWord*>(ctx->code_base) + row.block;
        first_line = image_header(image)->first_line;
    }
    const char* lib = "";
    int lib_length = 0;
    if (library != 0) row_name(ctx, library, &lib, &lib_length);
    const char* cls = "";
    int cls_length = 0;
    pool_name(ctx, row.tag, &cls, &cls_length);
    const char* name = "";
    int name_length = 0;
    row_name(ctx, r, &name, &name_length);
    if (!out.to_value()) {
        if (!compiled) out.add("(");
        if (library != 0) {
            out.add(lib, lib_length);
            if (compiled) out.add(":").add_int(first_line);
            out.add("/");
            if (is_private) out.add(".");
        }
        if (row.tag != 0) out.add(cls, cls_length).add("::");
        out.add(name, name_length);
        if (!compiled) out.add(")");
        return out.end_line();
    }
    if (int e = begin_struct(ctx)) return e;
    if (int e = string_field(ctx, "library", lib, lib_length)) return e;
    // The fields depend on the topic and not on the row, so all structures of one listing have the
    // same fields in the same order when the list is turned into a structure array.
    if (topic != FunctionTopic::plain) {
        if (int e = string_field(ctx, "class", cls, cls_length)) return e;
    }
    if (int e = string_field(ctx, "name", name, name_length)) return e;
    // The compiled topic leaves this field out because its rows are chosen for being compiled, so
    // it would be true throughout.
    if (topic != FunctionTopic::compiled) {
        if (int e = logical_field(ctx, "loaded", compiled)) return e;
    }
    // The field is present for every row, with an empty value where there is no compiled image to
    // take the line from.
    if (int e = compiled ? push_real(ctx, first_line) : push_empty(ctx)) return e;
    if (int e = name_field(ctx, "line")) return e;
    return out.append();
}

int list_functions(Listing& out, FunctionTopic topic) {
    const EngineContext* ctx = out.ctx();
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        const FunctionTableEntry& row = function_rows(ctx)[r];
        // Libraries, variables and functions share one table, so the rows of other kinds have to
        // be passed over.
        if (!is_function_row(row)) continue;
        // The tag divides function rows into plain functions (0) and methods (not 0). The compiled
        // topic ignores the tag and takes both, provided that they have an image.
        const bool wanted = topic == FunctionTopic::plain     ? row.tag == 0
                            : topic == FunctionTopic::methods ? row.tag != 0
                                                              : row.block > 0;
        if (!wanted) continue;
        if (int e = list_function(out, r, topic)) return e;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Topic v: the locals of the frame that owns them.

void describe_list(Listing& out, const PackedValueHeader& h, const uint64_t* data) {
    // Describes a list value by the word in h.extra, which holds either one of the fixed list
    // kinds or, for an object, the pool id of its class name. For lists the length counts elements
    // while the size is the stored h.size, so the two numbers can differ.
    const EngineContext* ctx = out.ctx();
    switch (h.extra) {
        case list_kind_word(ListKind::structure):
            out.add("struct");
            break;
        case list_kind_word(ListKind::cell_array):
            out.add("cell");
            break;
        case list_kind_word(ListKind::struct_array):
            out.add("structarray");
            break;
        case list_kind_word(ListKind::list):
        case list_kind_word(ListKind::value_sequence):
            out.add("list length=").add_int(count_list_elements(data, h.size));
            break;
        default: {
            const char* cls = "";
            int length = 0;
            pool_name(ctx, h.extra, &cls, &length);
            out.add("object class=").add(cls, length);
        }
    }
    out.add(" size=").add_int(h.size);
}

// Adds a short description of the value in a heap block to the current line, without ending it.
// The tests go from special to general and the first match wins, so their order matters.
void describe_variable(Listing& out, int32_t block) {
    EngineContext* ctx = out.ctx();
    if (block <= 0) {
        out.add("not defined");
        return;
    }
    // A link to a global is recognized before the block is read as a value, and only the word
    // "global" is shown for it, not the value it refers to.
    if (is_global_link(ctx, block, nullptr)) {
        out.add("global");
        return;
    }
    const auto& h = *reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block));
    // The pointer counts 8-byte units, so the header is skipped in units and not in bytes.
    const uint64_t* data = heap_data(ctx, block) + kVariableHeaderUnits;
    // Rebuilds a value descriptor from the header of the stored variable, so that the same tests
    // used for other values can be applied to it.
    const ValueDescriptor d{h.kind, h.size, h.extra};
    if (is_list_value(d)) {
        describe_list(out, h, data);
    } else if (is_binary(d, BinaryTag::inline_function)) {
        out.add("inline function size=").add_int(h.size);
    } else if (has_array_header(d)) {
        // The values that reach this branch start with an array header of their own, from which
        // the number of dimensions and the complex class are read. The descriptor's extra word
        // only tells char and logical arrays apart from the rest.
        const auto* a = reinterpret_cast<const ArrayHeader*>(data);
        if (d.extra == tag_word(BinaryTag::char_array))
            out.add("char ");
        else if (d.extra == tag_word(BinaryTag::logical_array))
            out.add("logical ");
        out.add("array ndim=").add_int(a->ndims);
        if (a->array_class == ArrayClass::double_complex) out.add(" complex");
    } else if (is_plain_double(d) || is_complex(d)) {
        // A complex matrix of 2 rows and 3 columns gives "2x3 complex".
        out.add_int(matrix_rows(d)).add("x").add_int(matrix_cols(d));
        if (is_complex(d)) out.add(" complex");
    } else {
        out.add("binary data size=").add_int(h.size);
    }
}

int list_variables(Listing& out) {
    EngineContext* ctx = out.ctx();
    // The variables belong to the owning frame, which need not be the current one. A negative
    // index means there is none and is treated as a frame without locals.
    const int32_t owner = owning_frame(ctx);
    const int32_t count = owner < 0 ? 0 : frame_at(ctx, owner)->nlocals;
    // Only the text form says that there is nothing; as a value, the result list simply stays
    // empty.
    if (count == 0 && !out.to_value()) return out.add("No variable").end_line();
    for (int32_t k = 0; k < count; ++k) {
        const char* record = find_local_name(ctx, k);
        int length = 0;
        // A name may fill its record without a terminating zero, so the scan also stops at
        // kLocalNameBytes. A missing record leaves the length 0 and shows an empty name.
        while (record != nullptr && length < kLocalNameBytes && record[length] != '\0')
            ++length;
        // The slot holds the heap block of the local; zero or less means that it has no value yet.
        const int32_t block = frame_slots(ctx, owner)[k];
        if (!out.to_value()) {
            out.add(record ? record : "", length).add(" (");
            describe_variable(out, block);
            if (int e = out.add(")").end_line()) return e;
            continue;
        }
        if (int e = begin_struct(ctx)) return e;
        if (int e = string_field(ctx, "name", record ? record : "", length)) return e;
        if (int e = logical_field(ctx, "defined", block > 0)) return e;
        if (int e = out.append()) return e;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Topics g, p, l and u: variable and library rows.

// One name: a line, or a string element.
int list_name(Listing& out, const char* text, int length) {
    // Both forms go through the line buffer, so a name is cut at kLineRoom bytes in the result
    // list as well as in the text.
    out.add(text, length);
    if (!out.to_value()) return out.end_line();
    if (int e = out.push_line()) return e;
    return out.append();
}

int list_variable_rows(Listing& out, bool globals) {
    const EngineContext* ctx = out.ctx();
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        const FunctionTableEntry& row = function_rows(ctx)[r];
        // A tag of -1 marks a global variable row. The comparison with the flag takes those rows
        // when globals is true and the remaining variable rows when it is false.
        if (row.kind != kRowVariable || (row.tag == -1) != globals) continue;
        const char* name = nullptr;
        int length = 0;
        row_name(ctx, r, &name, &length);
        if (int e = list_name(out, name, length)) return e;
    }
    return err::ok;
}

// Calls each(library index) for the libraries that a library uses, in its use-list order.
template <typename Each>
int for_each_used(const EngineContext* ctx, int32_t library, Each each) {
    int32_t capacity = 0;
    const CodeWord* uses = library_use_list(ctx, library, &capacity);
    for (int32_t k = 0; uses != nullptr && k < capacity; ++k) {
        // Entries that are no valid row index are skipped, not taken as the end of the list, so
        // the walk covers the whole capacity.
        if (uses[k] < 0 || uses[k] >= ctx->function_count) continue;
        if (int e = each(static_cast<int32_t>(uses[k]))) return e;
    }
    return err::ok;
}

// As text, each library name is followed by the libraries it uses, indented by four blanks. As a
// value, each library is a structure whose sublibraries field is a list of names.
int list_libraries(Listing& out) {
    EngineContext* ctx = out.ctx();
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        const FunctionTableEntry& row = function_rows(ctx)[r];
        // Library rows without a name are left out.
        if (row.kind != kRowLibrary || row.name_or_library == 0) continue;
        const char* name = nullptr;
        int length = 0;
        row_name(ctx, r, &name, &length);
        if (!out.to_value()) {
            if (int e = out.add(name, length).end_line()) return e;
            int e = for_each_used(ctx, r, [&](int32_t used) {
                const char* sub = nullptr;
                int sub_length = 0;
                row_name(ctx, used, &sub, &sub_length);
                return out.add("    ").add(sub, sub_length).end_line();
            });
            if (e) return e;
            continue;
        }
        if (int e = begin_struct(ctx)) return e;
        if (int e = string_field(ctx, "library", name, length)) return e;
        // Starts an inner list above the structure. Until it is named as a field, append adds to
        // this list and not to the result, since it works on whatever list lies directly beneath
        // the top value.
        if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
        int e = for_each_used(ctx, r, [&](int32_t used) {
            const char* sub = nullptr;
            int sub_length = 0;
            row_name(ctx, used, &sub, &sub_length);
            if (int e2 = push_string(ctx, sub_length, sub)) return e2;
            return out.append();
        });
        if (e) return e;
        // Moves the finished inner list into the structure; only after this does the append below
        // reach the result list again.
        if (int e2 = name_field(ctx, "sublibraries")) return e2;
        if (int e2 = out.append()) return e2;
    }
    return err::ok;
}

int list_used_libraries(Listing& out) {
    const EngineContext* ctx = out.ctx();
    // Takes only the direct entries of the current library's use list; the libraries used by those
    // are not followed.
    return for_each_used(ctx, current_library_index(ctx), [&](int32_t used) {
        const char* name = nullptr;
        int length = 0;
        row_name(ctx, used, &name, &length);
        return list_name(out, name, length);
    });
}

// ---------------------------------------------------------------------------------------------
// Topics b, o, internal, t and s.

int list_builtins(Listing& out) {
    EngineContext* ctx = out.ctx();
    const char* section = nullptr;
    int32_t safe = 0;
    // The count is not known beforehand: indices are asked for from 0 until no name comes back,
    // which is the normal end and not an error.
    for (int32_t k = 0;; ++k) {
        const char* name = builtin_name_by_index(ctx, k, &section, &safe);
        if (name == nullptr) return err::ok;
        if (!out.to_value()) {
            out.add(section).add("/").add(name);
            // The mark " u" in the text corresponds to a false trusted field in the structure.
            if (safe == 0) out.add(" u");
            if (int e = out.end_line()) return e;
            continue;
        }
        if (int e = begin_struct(ctx)) return e;
        if (int e = string_field(ctx, "name", name, -1)) return e;
        if (int e = string_field(ctx, "module", section, -1)) return e;
        if (int e = logical_field(ctx, "trusted", safe != 0)) return e;
        if (int e = out.append()) return e;
    }
}

int list_operators(Listing& out) {
    // Kinds are numbered from 1, so kind 2 is kKinds[1], "infix". A number outside 1 to 4 gives an
    // empty text and does not index the array.
    static constexpr const char* kKinds[] = {"prefix", "infix", "postfix", "special"};
    EngineContext* ctx = out.ctx();
    for (int32_t k = 0;; ++k) {
        const char* function = nullptr;
        int32_t kind = 0;
        int32_t priority = 0;
        const char* text = operator_by_index(ctx, k, &function, &kind, &priority);
        if (text == nullptr) return err::ok;
        if (!out.to_value()) {
            out.add(text);
            // An operator without a function is shown by its text alone; in the structure its
            // function field is then empty, so that the field still exists.
            if (function != nullptr) out.add(" (").add(function).add(")");
            if (int e = out.end_line()) return e;
            continue;
        }
        if (int e = begin_struct(ctx)) return e;
        if (int e = string_field(ctx, "name", text, -1)) return e;
        if (int e = string_field(ctx, "function", function ? function : "", -1)) return e;
        if (int e = string_field(ctx, "kind", kind >= 1 && kind <= 4 ? kKinds[kind - 1] : "", -1))
            return e;
        if (int e = real_field(ctx, "priority", priority)) return e;
        if (int e = out.append()) return e;
    }
}

int list_extension_rows(Listing& out) {
    const EngineContext* ctx = out.ctx();
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        // A "-" separates neighbouring tables, in the list as well as in the text: three tables
        // give two separators. A caller that counts the elements must allow for them.
        if (t > 0) {
            if (int e = list_name(out, "-", 1)) return e;
        }
        const ExtensionTableRef& ref = ctx->table_refs[t];
        for (int32_t r = 0; r < ref.count; ++r) {
            const char* name = ref.entries[r].name;
            // The name field has a fixed size and may be full without a terminating zero, so the
            // length is measured within kExtensionNameBytes.
            if (int e = list_name(out, name, static_cast<int>(strnlen(name, kExtensionNameBytes))))
                return e;
        }
    }
    return err::ok;
}

int list_threads(Listing& out) {
    EngineContext* ctx = out.ctx();
    // The main thread first, then the list of thread records by heap index; a link outside the
    // heap ends the walk.
    const ThreadRecord* record = &ctx->main_thread;
    int32_t next = ctx->thread_list;
    // The guard limits the walk to heap_capacity + 1 records, so links that form a ring cannot
    // keep it running forever.
    for (int guard = 0; record != nullptr && guard <= ctx->heap_capacity; ++guard) {
        if (!out.to_value()) {
            if (int e = out.add_int(record->id).end_line()) return e;
        } else {
            if (int e = begin_struct(ctx)) return e;
            if (int e = real_field(ctx, "id", record->id)) return e;
            if (int e = real_field(ctx, "totaltime", record->run_time)) return e;
            if (int e = out.append()) return e;
        }
        // The link is checked before it becomes a pointer. After that, next is reloaded from the
        // new record, so it is one step ahead of the record being listed.
        record = next > 0 && next < ctx->heap_capacity
                     ? reinterpret_cast<const ThreadRecord*>(heap_data(ctx, next))
                     : nullptr;
        if (record != nullptr) next = record->next;
    }
    return err::ok;
}

// The only topic whose value is a single structure and not a list of elements, so it takes the
// place of the result list that run_listing pushed.
int list_sizes(Listing& out) {
    EngineContext* ctx = out.ctx();
    const bool big_endian = std::endian::native == std::endian::big;
    if (!out.to_value()) {
        if (int e = out.add("int: ").add_int(sizeof(int)).add(" bytes").end_line()) return e;
        if (int e = out.add("double: ").add_int(sizeof(double)).add(" bytes").end_line()) return e;
        if (int e = out.add("ptr: ").add_int(sizeof(void*)).add(" bytes").end_line()) return e;
        return out.add(big_endian ? "big-endian" : "little-endian").end_line();
    }
    // The structure replaces the empty list pushed for the elements.
    drop_below(ctx, 0, 1);
    if (int e = begin_struct(ctx)) return e;
    if (int e = real_field(ctx, "int", sizeof(int))) return e;
    if (int e = real_field(ctx, "double", sizeof(double))) return e;
    if (int e = real_field(ctx, "ptr", sizeof(void*))) return e;
    return logical_field(ctx, "be", big_endian);
}

// Takes out fd=n; another named argument is refused.
int take_fd(EngineContext* ctx, int* nargin, int* fd) {
    // Standard output is the default when fd is not given.
    int32_t n = 1;
    if (int e = take_named_int(ctx, *nargin, ctx->keyword_fd, false, &n); e == err::ok) {
        *nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    // Checked after fd has been taken out, so any named argument still present is one that these
    // functions do not know. In that case the caller's fd is left unchanged.
    if (has_named_args(ctx, *nargin)) return err::unknownNamedArg;
    *fd = n;
    return err::ok;
}

int run_topic(Listing& out, char topic) {
    switch (topic) {
        case 'f': return list_functions(out, FunctionTopic::plain);
        case 'm': return list_functions(out, FunctionTopic::methods);
        case 'I': return list_functions(out, FunctionTopic::compiled);
        case 'v': return list_variables(out);
        case 'g': return list_variable_rows(out, true);
        case 'p': return list_variable_rows(out, false);
        case 'l': return list_libraries(out);
        case 'u': return list_used_libraries(out);
        case 'b': return list_builtins(out);
        case 'o': return list_operators(out);
        case 't': return list_threads(out);
        case 's': return list_sizes(out);
        default: return list_extension_rows(out);  // 'i': internal
    }
}

bool is_topic(char c) {
    return std::strchr("fmIvglubots", c) != nullptr;
}
// These topics append structures with equal fields, which can become one structure array. Topics
// that append plain names stay lists, and the sizes topic already is one structure.
bool makes_struct_array(char topic) {
    return std::strchr("boflmvtI", topic) != nullptr;
}

// Writes the listing of the topic inside one buffered section, or pushes it as one result.
int run_listing(EngineContext* ctx, char topic, int fd, int nargout) {
    Listing out(ctx, fd, nargout > 0);
    if (nargout <= 0) {
        // From here on the section has to be closed on every path, so the error of the topic is
        // held back until buffering is turned off again. It then takes precedence over an error
        // from closing.
        if (int e = stream_set_buffering(ctx, fd, true)) return e;
        const int e = run_topic(out, topic);
        const int closed = stream_set_buffering(ctx, fd, false);
        if (e) return e;
        if (closed) return closed;
        return push_void(ctx);
    }
    // This list must be pushed before the topic runs, because append expects it beneath each
    // element. It is also the result when nothing matches.
    if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
    if (int e = run_topic(out, topic)) return e;
    return makes_struct_array(topic) ? struct_array_from_list(ctx) : err::ok;
}

// ---------------------------------------------------------------------------------------------
// memory.

int write_amount(EngineContext* ctx, int fd, const char* label, int64_t bytes) {
    char text[kMemoryAmountBytes];
    const int length = memory_amount_text(bytes, text);
    Listing out(ctx, fd, false);
    return out.add(label).add(text, length).end_line();
}

}  // namespace

// Writes an amount with its unit and returns the length; out gets no terminating zero. Division
// rounds down and the unit changes late, to keep more digits: 65535 stays "65535 bytes", 70000
// becomes "68 KB", 67108863 is "65535 KB" and 67108864 is "64 MB".
int memory_amount_text(int64_t bytes, char* out) {
    const char* unit = " bytes";
    if (bytes >= 0x4000000) {
        bytes /= 1048576;
        unit = " MB";
    } else if (bytes >= 0x10000) {
        bytes /= 1024;
        unit = " KB";
    }
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + bytes % 10);
        bytes /= 10;
    } while (bytes > 0);
    int n = 0;
    while (k > 0)
        out[n++] = digits[--k];
    for (const char* c = unit; *c != '\0'; ++c)
        out[n++] = *c;
    return n;
}

// Without an argument the answer is the version text; with one, the argument selects a listing.
// The argument count is tested only after fd has been taken out of it.
int info(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    int fd = 1;
    if (int e = take_fd(ctx, &nargin, &fd)) return e;
    if (nargin == 0) {
        if (nargout > 0) return push_string(ctx, -1, get_engine_version());
        if (int e = stream_write(ctx, fd, get_engine_version(), -1)) return e;
        if (int e = stream_write_newline(ctx, fd)) return e;
        return push_void(ctx);
    }
    if (nargin != 1) return err::badArg;
    char text[16];
    int length = 0;
    int e = get_string_into(ctx, 0, text, sizeof text, &length);
    if (e == err::wrongType) return err::wrongType46;
    // A text too long for the buffer is accepted here, because a topic is chosen by its first
    // letter alone: "functions" means the same as "f".
    if (e != err::ok && e != err::objTooLarge) return e;
    // The topic argument is removed before the listing pushes anything, so that the result is left
    // alone in its place.
    drop_below(ctx, 0, 1);
    char topic = 0;
    // This topic needs the whole word, so another text that begins with "i" is unknown. The letter
    // 'I' is refused below because it is the internal code by which inmem asks for its listing.
    if (length == 8 && e == err::ok && std::memcmp(text, "internal", 8) == 0)
        topic = 'i';
    else if (length > 0 && text[0] != 'I' && is_topic(text[0]))
        topic = text[0];
    if (topic == 0) return err::unknownOpt;
    return run_listing(ctx, topic, fd, nargout);
}

// Lists the compiled functions, plain ones and methods together, through the same path as info.
int inmem(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    int fd = 1;
    if (int e = take_fd(ctx, &nargin, &fd)) return e;
    if (nargin != 0) return err::badArg;
    return run_listing(ctx, 'I', fd, nargout);
}

int memory(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    int fd = 1;
    if (int e = take_fd(ctx, &nargin, &fd)) return e;
    bool details = false;
    if (nargin > 0) {
        char text[16];
        int length = 0;
        int e = get_string_into(ctx, 0, text, sizeof text, &length);
        if (e == err::wrongType) return err::wrongType46;
        // Unlike the topics of info, the option must match in full. A wrong count, a different
        // text or one too long for the buffer is reported as an unknown option; other errors are
        // passed on unchanged.
        if (nargin != 1 || e != err::ok || length != 7 || std::memcmp(text, "details", 7) != 0)
            return e == err::ok || e == err::objTooLarge ? err::unknownOpt : e;
        drop_below(ctx, 0, 1);
        details = true;
    }
    // The amounts are taken before the result is built, so they do not include it. Data and heap
    // are counted in units of 8 bytes and descriptors in units of 4. The factors are applied in 64
    // bits: 300000000 units make 2400000000 bytes, which 32 signed bits cannot hold.
    const int64_t data = 8 * int64_t{ctx->data_used};
    const int64_t descr = 4 * int64_t{ctx->descriptor_top};
    const int64_t variables = 8 * int64_t{heap_used_units(ctx)};
    const int64_t used = descr + data + variables;
    // The sum of the capacities of the same three areas that make up the used amount, so the two
    // can be compared directly.
    const int64_t max = 4 * int64_t{ctx->descriptor_capacity} + 8 * int64_t{ctx->data_capacity} +
                        8 * int64_t{ctx->heap_capacity};
    if (nargout > 0) {
        if (int e = begin_struct(ctx)) return e;
        if (int e = real_field(ctx, "used", static_cast<double>(used))) return e;
        if (int e = real_field(ctx, "max", static_cast<double>(max))) return e;
        // The structure is already complete with used and max; the details only add fields after
        // them.
        if (!details) return err::ok;
        if (int e = real_field(ctx, "data", static_cast<double>(data))) return e;
        if (int e = real_field(ctx, "descr", static_cast<double>(descr))) return e;
        return real_field(ctx, "variables", static_cast<double>(variables));
    }
    if (int e = stream_set_buffering(ctx, fd, true)) return e;
    // After the first failure the remaining lines are skipped, but control still reaches the call
    // that ends the buffered section. The first error is the one returned.
    int e = write_amount(ctx, fd, "Used: ", used);
    if (e == err::ok) e = write_amount(ctx, fd, "Max: ", max);
    if (e == err::ok && details) e = write_amount(ctx, fd, "Data: ", data);
    if (e == err::ok && details) e = write_amount(ctx, fd, "Descr: ", descr);
    if (e == err::ok && details) e = write_amount(ctx, fd, "Variables: ", variables);
    const int closed = stream_set_buffering(ctx, fd, false);
    if (e) return e;
    if (closed) return closed;
    return push_void(ctx);
}

}  // namespace mervato
