// Name resolution: methods of the arguments' dominant class (with the parent-object walk), user
// functions, extension rows and core built-ins in that order; precedence between classes; the
// argument-count queries; function references and the section helpers. Nothing here runs code.
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

// Turns a name and its argument counts into the thing to call, and answers related questions about
// counts, references and table sections. Resolution tries the sources in a fixed order and stops
// at the first that fits, so a method hides a function, and a function hides a table entry. The
// caller picks the sources by passing their output pointers; a null one skips that source.
// Function rows, code and extension tables are all read from the shared engine context.
constexpr uint8_t kRestrictedReferenceMark = 1;
constexpr int kNoLimitIn = 64;

// Without the variable bit the low 15 bits are the exact count. With it, bits 0-6 hold the minimum
// and bits 7-13 the maximum: low bits of 514 (2 + 4 * 128) accept 2 to 4 arguments. A negative
// count is refused in both forms.
bool spec_accepts(uint32_t spec, int32_t count) {
    if (!(spec & kArgSpecVariable)) return count == static_cast<int32_t>(spec & 0x7FFF);
    if (count < static_cast<int32_t>(spec & 0x7F)) return false;
    return (spec & kArgSpecNoMaximum) == kArgSpecNoMaximum ||
           count <= static_cast<int32_t>((spec >> 7) & 0x7F);
}
// Reads the same layout as spec_accepts: low bits of 514 give 4 with the variable bit set, and 514
// itself without it.
int32_t spec_max(uint32_t spec) {
    if (!(spec & kArgSpecVariable)) return static_cast<int32_t>(spec & 0x7FFF);
    if ((spec & kArgSpecNoMaximum) == kArgSpecNoMaximum) return kArgCountUnlimited;
    return static_cast<int32_t>((spec >> 7) & 0x7F);
}

// Table limits are stored as unsigned bytes but compared as signed numbers: 0xFF becomes -1, 0x7F
// stays 127.
int signed_byte(uint8_t b) {
    return static_cast<int8_t>(b);
}

// The class of an object argument, or 0.
SymbolId object_class(const ValueDescriptor& d) {
    return is_list_value(d) && is_object_kind(d.extra) ? d.extra : 0;
}

int32_t find_method(const EngineContext* ctx, const char* name, SymbolId class_id,
                    int32_t library) {
    const char* class_name = nullptr;
    int class_length = 0;
    if (name_pool_get(ctx, class_id, &class_name, &class_length) != 0) return -1;
    return find_function(ctx, name, -1, class_name, class_length, library, true, nullptr);
}

// Depth-first walk of the parent objects of an object's data, in field order. levels bounds
// the depth (two scratch words per level).
int find_in_parents(const EngineContext* ctx, const char* name, const ValueDescriptor& d,
                    uint64_t* data, int32_t library, int levels, int32_t* out_row,
                    SymbolId* out_class) {
    ListLayout layout;
    // A value whose layout cannot be read counts as having no parents, not as an error.
    if (read_list_layout_at(d, data, &layout) != 0) return err::ok;
    uint64_t* unit = layout.data;
    for (int32_t k = 0; k < layout.count; ++k, unit += element_units(unit)) {
        const ListElementHeader* h = element_header(unit);
        // The scan of one object stops at its first field that is not a parent.
        if (h->name == 0 || h->kind != kind_bit(ValueKind::list) || h->extra != h->name) break;
        // Checked only once a parent is really present, so an object without parents passes even
        // at level 0.
        if (levels <= 0) return err::dataOverflow;
        const int32_t row = find_method(ctx, name, h->extra, library);
        if (row >= 0) {
            *out_row = row;
            *out_class = h->extra;
            return err::ok;
        }
        // A parent's own ancestors come before its next sibling: with parents A and B, where A has
        // parent C, the order is A, C, B.
        const ValueDescriptor parent{h->kind, h->size, h->extra};
        if (int e = find_in_parents(ctx, name, parent, element_data(unit), library, levels - 1,
                                    out_row, out_class))
            return e;
        // The recursion returns err::ok whether or not it found something, so the row tells the
        // two apart. This needs *out_row to be negative when the walk starts.
        if (*out_row >= 0) return err::ok;
    }
    return err::ok;
}

// The first typed extension object among the top nargin values (deepest first), or 0.
int32_t typed_argument_tag(EngineContext* ctx, int32_t nargin) {
    // The deepest value is the first argument, so the leftmost typed object decides.
    for (int32_t depth = nargin - 1; depth >= 0; --depth) {
        const ValueDescriptor& d = *value_descriptor(ctx, depth);
        if (is_binary(d) && d.extra >= kFirstTypeTag) return d.extra;
    }
    return 0;
}

}  // namespace

// Whether class a is declared to take precedence over class b. False both when b dominates and
// when no row relates the two.
bool class_dominates(const EngineContext* ctx, SymbolId a, SymbolId b) {
    const FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        if (rows[r].kind != kRowPrecedence || rows[r].block <= 0) continue;
        // The block is an offset in 16-bit units to a count followed by that many class ids.
        const auto* list = reinterpret_cast<const int16_t*>(ctx->code_base) + rows[r].block;
        const SymbolId own = rows[r].name_or_library;
        // A relation may be declared from either side, so rows of both classes are looked at. If
        // A's row has tag 1 and lists B, asking (A, B) gives true and (B, A) gives false. The
        // first row that relates them settles it.
        const SymbolId other = own == a ? b : own == b ? a : 0;
        if (other == 0) continue;
        for (int k = 1; k <= list[0]; ++k) {
            if (list[k] != other) continue;
            const bool superior = rows[r].tag == 1;
            return own == a ? superior : !superior;
        }
    }
    return false;
}

int resolve_function_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, int32_t* out_row, SymbolId* out_class,
                          const ExtensionEntry** out_entry, int16_t* out_opcode,
                          const CoreBuiltinEntry** out_core) {
    if (out_row) *out_row = -1;
    if (out_class) *out_class = 0;
    if (out_entry) *out_entry = nullptr;
    if (out_opcode) *out_opcode = 0;
    if (out_core) *out_core = nullptr;
    // A negative nargin means no values to inspect, yet the original number is still used for the
    // count checks below.
    const int32_t args = nargin > 0 ? nargin : 0;

    if (out_row && out_class) {
        SymbolId dominant = 0;
        int32_t dominant_depth = -1;
        for (int32_t depth = args - 1; depth >= 0; --depth) {
            // A variable lent to the call counts with the class of its value.
            const SymbolId c = object_class(operand_descriptor(ctx, depth));
            if (c == 0) continue;
            // Runs from the first argument to the last. A later object takes over only if its
            // class is declared dominant over the current one, so unrelated classes leave the
            // leftmost in charge.
            if (dominant == 0 || (c != dominant && class_dominates(ctx, c, dominant))) {
                dominant = c;
                dominant_depth = depth;
            }
        }
        if (dominant != 0) {
            int32_t row = find_method(ctx, name, dominant, library);
            SymbolId holder = dominant;
            // The class itself has no such method, so its parents are walked. The free space
            // serves here just to bound the depth: at 8 bytes a level, 800 free bytes allow 100
            // levels.
            if (row < 0) {
                int32_t bytes = 0;
                void* low = nullptr;
                get_free_space(ctx, &bytes, &low);
                const int levels = bytes / 8;
                if (levels < 2) return err::dataOverflow;
                const StackOperand dominant_value = operand_at(ctx, dominant_depth);
                if (int e = find_in_parents(ctx, name, dominant_value.d, dominant_value.data,
                                            library, levels, &row, &holder))
                    return e;
            }
            if (row >= 0) {
                *out_row = row;
                *out_class = holder;
                return err::ok;
            }
        }
    }
    if (out_row) {
        // Also reached when the dominant class and its parents lack the method. Argument counts
        // are not compared for methods or user functions here.
        const int32_t row = find_function(ctx, name, -1, nullptr, 0, library, true, out_class);
        if (row >= 0) {
            *out_row = row;
            return err::ok;
        }
    }

    // A table entry with the right name but wrong counts does not end the search, since a later
    // entry of the same name may fit. The last mismatch is kept and reported if nothing else
    // matches.
    int remembered = err::ok;
    int32_t remembered_count = -1;
    if (out_entry) {
        const int32_t tag = typed_argument_tag(ctx, args);
        // Opcodes number the entries of all tables in one run, so the counter must advance for
        // skipped entries too. If the first table has 10 entries, the second starts at
        // kFirstExtensionOpcode + 10.
        int32_t opcode = kFirstExtensionOpcode;
        for (int32_t t = 0; t < ctx->table_count; ++t) {
            const ExtensionTableRef& table = ctx->table_refs[t];
            for (int32_t k = 0; k < table.count; ++k, ++opcode) {
                const ExtensionEntry& e = table.entries[k];
                // With a typed object among the arguments, just the entries for that type qualify,
                // and entries with type index 0 are passed over. Without one, entries with a
                // positive type index are passed over.
                const bool candidate =
                    tag == 0 ? e.type_index <= 0
                             : e.type_index != 0 && extension_type_tag(t, e.type_index) == tag;
                if (!candidate || std::strcmp(e.name, name) != 0) continue;
                const int min_in = signed_byte(e.min_in);
                const int max_in = signed_byte(e.max_in);
                const int min_out = signed_byte(e.min_out);
                const int max_out = signed_byte(e.max_out);
                // A maximum of 64 or more means no upper limit. With nargin -1 an entry passes
                // this test only if its minimum is negative as well.
                if (nargin < min_in || (max_in < kNoLimitIn && nargin > max_in)) {
                    remembered = err::incorrectNargin;
                    remembered_count = nargin;
                    continue;
                }
                // A nargout of -1 stands for an unknown output count and skips the check, here and
                // for the core rows.
                if (nargout == -1 ||
                    (min_out <= nargout && (nargout <= max_out || max_out > kUnlimitedCount))) {
                    *out_entry = &e;
                    if (out_opcode) *out_opcode = static_cast<int16_t>(opcode);
                    return err::ok;
                }
                remembered = err::incorrectNargout;
                remembered_count = nargout;
            }
        }
    }
    if (out_core) {
        for (const CoreBuiltinEntry& row : core_builtin_table()) {
            if (is_core_end_row(row)) break;
            if (std::strcmp(row.name, name) != 0) continue;
            // Core names have no overloads in this search: the first row of that name decides, and
            // a wrong count returns its code at once.
            if (!spec_accepts(row.inputs, nargin)) return err::incorrectNargin;
            if (nargout != -1 && !spec_accepts(row.outputs, nargout)) return err::incorrectNargout;
            *out_core = &row;
            return err::ok;
        }
    }
    // No entry of that name was seen with wrong counts, so the name itself is reported as
    // undefined.
    if (remembered == err::ok) remembered = err::undefFun;
    return raise_error(ctx, remembered, -1, 0, remembered_count, name);
}

// Looks for a function first, then an extension entry, then a core row, and reports the largest
// counts accepted. Any output pointer may be null.
int get_function_arg_counts(EngineContext* ctx, const char* name, const char* class_name,
                            int32_t library, bool search_uses, int32_t* out_nargin,
                            int32_t* out_nargout, bool* out_varargin, bool* out_varargout) {
    int32_t row = -1;
    if (class_name == nullptr) {
        if (find_function_qualified(ctx, name, -1, library, &row) != 0) row = -1;
    } else {
        row = find_function(ctx, name, -1, class_name, static_cast<int>(std::strlen(class_name)),
                            library, search_uses, nullptr);
    }
    auto give = [&](int32_t in, int32_t out, bool varin, bool varout) {
        if (out_nargin) *out_nargin = in;
        if (out_nargout) *out_nargout = out;
        if (out_varargin) *out_varargin = varin;
        if (out_varargout) *out_varargout = varout;
        return static_cast<int>(err::ok);
    };
    if (row >= 0) {
        // The counts are read from the compiled image's header, so a function without code is
        // compiled first and a compile error is returned. The block is fetched again afterwards,
        // as the row had no usable one before.
        if (function_rows(ctx)[row].block <= 0)
            if (int e = compile_function_entry(ctx, row, nullptr, 0, true, 1, false)) return e;
        const auto* image =
            reinterpret_cast<const CodeWord*>(ctx->code_base) + function_rows(ctx)[row].block;
        const CodeImageHeader* h = image_header(image);
        return give(h->inputs, h->outputs, (h->flags & kImageVarargin) != 0,
                    (h->flags & kImageVarargout) != 0);
    }
    if (const ExtensionEntry* e = find_extension_by_name(ctx, name, nullptr, 0, nullptr)) {
        const int max_in = signed_byte(e->max_in);
        const int max_out = signed_byte(e->max_out);
        return give(max_in, max_out, max_in > kUnlimitedCount, max_out > kUnlimitedCount);
    }
    for (const CoreBuiltinEntry& core : core_builtin_table()) {
        if (is_core_end_row(core)) break;
        if (std::strcmp(core.name, name) != 0) continue;
        return give(spec_max(core.inputs), spec_max(core.outputs),
                    spec_max(core.inputs) == kArgCountUnlimited,
                    spec_max(core.outputs) == kArgCountUnlimited);
    }
    return raise_error(ctx, err::undefFunOrVar, -1, 0, -1, name);
}

// Stores a 16-bit name length, a 16-bit library number, the name from byte 4 and a NUL. A negative
// length means the name ends at its own NUL.
int push_function_reference(EngineContext* ctx, const char* name, int length, int32_t library) {
    const int n = length < 0 ? static_cast<int>(std::strlen(name)) : length;
    // Both numbers are stored in 16 bits, so larger ones are refused before anything is pushed.
    if (n > 0x7FFF || library > 0x7FFF) return err::badArg;
    // A reference made by restricted code carries a mark byte after the NUL, in the padding or
    // in one more unit when the name fills the last one.
    const bool restricted = in_restricted_frame(ctx);
    void* data = nullptr;
    if (int e = push_binary(ctx, tag_word(BinaryTag::function_reference), n + (restricted ? 6 : 5),
                            &data))
        return e;
    auto* bytes = static_cast<uint8_t*>(data);
    // For a 3-byte name the plain form takes exactly 8 bytes, so the mark goes to byte 8, in a
    // second unit. For a 2-byte name it takes byte 7, the last of the first unit.
    if (restricted) bytes[5 + n] = kRestrictedReferenceMark;
    const auto n16 = static_cast<int16_t>(n);
    const auto library16 = static_cast<int16_t>(library);
    std::memcpy(bytes, &n16, 2);
    std::memcpy(bytes + 2, &library16, 2);
    std::memcpy(bytes + 4, name, static_cast<size_t>(n));
    bytes[4 + n] = 0;
    return err::ok;
}

bool function_reference_restricted(int32_t units, const void* data) {
    int16_t n = 0;
    std::memcpy(&n, data, 2);
    // The byte after the NUL is read only if the value's units reach that far. An unmarked
    // reference with padding there must therefore hold zero in that byte, or it would count as
    // restricted.
    return n >= 0 && 5 + int64_t{n} < 8 * int64_t{units} &&
           static_cast<const uint8_t*>(data)[5 + n] != 0;
}

void get_function_reference_name(const void* data, const char** out_name, int32_t* out_length) {
    int16_t n = 0;
    std::memcpy(&n, data, 2);
    // The name is not copied; the pointer leads into the reference's data and holds only as long
    // as that data stays in place.
    if (out_name) *out_name = static_cast<const char*>(data) + 4;
    if (out_length) *out_length = n;
}

// Takes the section name without the leading character that header entries carry, hence the + 1 in
// the comparison.
const ExtensionEntry* find_section_header(const EngineContext* ctx, const char* name) {
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& table = ctx->table_refs[t];
        for (int32_t k = 0; k < table.count; ++k)
            if (is_section_header(table.entries[k]) &&
                std::strcmp(table.entries[k].name + 1, name) == 0)
                return &table.entries[k];
    }
    return nullptr;
}

const char* section_header_name(const ExtensionEntry* header) {
    return header && is_section_header(*header) ? header->name + 1 : nullptr;
}

// Finds the entry by address, not by name, so it must point into the context's own tables; a copy
// of an entry gives null.
const char* section_of_entry(const EngineContext* ctx, const ExtensionEntry* entry) {
    const char* section = nullptr;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& table = ctx->table_refs[t];
        for (int32_t k = 0; k < table.count; ++k) {
            // Compared before the section is updated, so a header entry is reported under the
            // section before it, and an entry ahead of the first header gives null. The current
            // section carries over from one table to the next.
            if (&table.entries[k] == entry) return section;
            if (is_section_header(table.entries[k])) section = table.entries[k].name + 1;
        }
    }
    return nullptr;
}

}  // namespace mervato
