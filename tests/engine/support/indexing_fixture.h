// Values, variables and descriptions for the indexing tests: builders of arrays, lists, cells,
// structures and struct arrays; variables of the command level with names; a one-line text of
// any value ("1x3[1 2 3]", "int8 1x2[127 2]", "'aBc'", "{1, 'ab'}", "cell 2x1{1, 2}",
// "struct{f=1, g=[]}", "struct 1x2{f=1; f=2}", "seq{1, 2}"); and the block checker that every
// assignment test runs over the variable it changed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "frame_fixture.h"
#include "value_fixture.h"

namespace mervato::testing {

// ---------------------------------------------------------------------------------------------
// Builders.

inline Builder row(std::vector<double> x) {
    // The lambda captures x by value, so a Builder can be kept, placed in a larger list and run
    // more than once after the caller's vector is gone.
    return [=](EngineContext* c) { push_rows(c, 1, static_cast<int32_t>(x.size()), x); };
}
inline Builder col(std::vector<double> x) {
    return [=](EngineContext* c) { push_rows(c, static_cast<int32_t>(x.size()), 1, x); };
}
inline Builder mat(int32_t rows, int32_t cols, std::vector<double> x) {
    return [=](EngineContext* c) { push_rows(c, rows, cols, x); };
}
inline Builder scalar(double x) {
    return [=](EngineContext* c) { push_real(c, x); };
}
inline Builder empty() {
    return [](EngineContext* c) { push_empty(c); };
}
inline Builder complex_row(std::vector<double> re, std::vector<double> im) {
    return
        [=](EngineContext* c) { push_complex_rows(c, 1, static_cast<int32_t>(re.size()), re, im); };
}
// The dims and the elements are passed on separately, so the caller has to give as many elements
// as the product of the dims. The tag, not the class, tells char and logical arrays from numeric
// ones.
template <typename T>
Builder array(ArrayClass array_class, std::vector<int32_t> dims, std::vector<T> x,
              BinaryTag tag = BinaryTag::numeric_array) {
    return [=](EngineContext* c) { push_test_array<T>(c, tag, array_class, dims, x); };
}
inline Builder int8_row(std::vector<int8_t> x) {
    return array<int8_t>(ArrayClass::int8, {1, static_cast<int32_t>(x.size())}, x);
}
inline Builder chars(const std::string& s) {
    return [=](EngineContext* c) {
        // Each char becomes one 16-bit element without any decoding: "aBc" gives a 1x3 array of
        // 97, 66, 99.
        std::vector<uint16_t> u(s.begin(), s.end());
        push_test_array<uint16_t>(c, BinaryTag::char_array, kCharClass,
                                  {1, static_cast<int32_t>(u.size())}, u);
    };
}
inline Builder logicals(std::vector<uint8_t> x, std::vector<int32_t> dims = {}) {
    // Without dims the flags form a row; three flags give 1x3.
    if (dims.empty()) dims = {1, static_cast<int32_t>(x.size())};
    return array<uint8_t>(kLogicalClass, dims, x, BinaryTag::logical_array);
}

/// A plain list of the values.
inline Builder list(std::vector<Builder> items) {
    return [=](EngineContext* c) {
        // The items are pushed in order, the last one on top, and make_list then gathers exactly
        // that many values from the stack. Each item builder must therefore leave just one value
        // behind.
        for (const Builder& b : items)
            b(c);
        ASSERT_EQ(make_list(c, static_cast<int>(items.size()), false, nullptr, 0), 0);
    };
}
/// A cell array of the values (in storage order) with the dims.
inline Builder cell(std::vector<int32_t> dims, std::vector<Builder> items) {
    return [=](EngineContext* c) {
        // The plain list is built first and then gets its dims while on top of the stack, so the
        // product of the dims has to match the number of items.
        list(items)(c);
        ASSERT_EQ(set_cell_dims(c, static_cast<int>(dims.size()), dims.data()), 0);
    };
}
using Fields = std::vector<std::pair<std::string, Builder>>;
/// A structure of the named fields, in order.
inline Builder structure(Fields fields) {
    return [=](EngineContext* c) {
        ASSERT_EQ(make_list(c, 0, false, "", 0), 0);
        for (const auto& [name, b] : fields) {
            // The field's value goes on the stack above the unfinished structure, and add_field
            // then moves it in under the interned name. A nested structure works the same way,
            // because its builder also leaves one value on top.
            b(c);
            ASSERT_EQ(add_field(c, intern(c, name.c_str())), 0);
        }
    };
}
/// A struct array of the dims whose structures have the fields given for each (same names).
inline Builder struct_array(std::vector<int32_t> dims, std::vector<Fields> structs) {
    return [=](EngineContext* c) {
        ASSERT_EQ(make_list(c, 0, false, "", 0), 0);
        // The fields of all the structures go into one flat list, structure after structure, so a
        // name occurs once for each structure. Two structures with fields f and g are stored as f,
        // g, f, g.
        for (const Fields& fields : structs) {
            for (const auto& [name, b] : fields) {
                b(c);
                ASSERT_EQ(add_field(c, intern(c, name.c_str())), 0);
            }
        }
        ASSERT_EQ(set_cell_dims(c, static_cast<int>(dims.size()), dims.data()), 0);
        // The field count follows the dims in the dims element.
        auto* header = reinterpret_cast<ArrayHeader*>(value_data(c, 0) + kListElementHeaderUnits);
        // The count is taken from the first structure alone, which is why all of them need the
        // same fields. For dims {1, 2} and one field the entries become 1, 2, 1, and describe()
        // relies on that last entry to separate the structures.
        reinterpret_cast<int32_t*>(array_elements(header))[dims.size()] =
            structs.empty() ? 0 : static_cast<int32_t>(structs[0].size());
    };
}

// ---------------------------------------------------------------------------------------------
// Descriptions.

inline std::string format_number(double x) {
    char buffer[32];
    // %g keeps six significant digits, so 1234567 reads 1.23457e+06, and values that differ only
    // beyond that give the same text.
    std::snprintf(buffer, sizeof buffer, "%g", x);
    return buffer;
}

inline std::string dims_text(int ndims, const int32_t* dims) {
    std::string s;
    for (int k = 0; k < ndims; ++k) {
        if (k > 0) s += 'x';
        s += std::to_string(dims[k]);
    }
    return s;
}

// Declared ahead because describe() and describe_elements() call each other for nested values.
inline std::string describe(const ValueDescriptor& d, const uint64_t* data);

/// The engine whose identifier pool gives the names of fields in descriptions.
inline thread_local EngineContext* g_describe_ctx = nullptr;

// Walks elements laid end to end, each a two-unit header followed by its payload; size counts the
// units of all of them, headers included. A fields value above 0 marks a struct array and sets how
// many elements make up one structure.
inline std::string describe_elements(const uint64_t* data, int32_t size, int32_t fields) {
    std::string s;
    int32_t k = 0;
    for (int32_t at = 0; at < size; ++k) {
        const ListElementHeader* h = element_header(data + at);
        // With two fields, the elements k = 1 and 3 follow a comma and k = 2 follows a semicolon,
        // as it opens the second structure.
        if (k > 0) s += fields > 0 && k % fields == 0 ? "; " : ", ";
        if (h->name != 0) {
            const char* text = nullptr;
            int length = 0;
            // When no engine is set or the lookup fails, the element is still described, only
            // without its name.
            if (g_describe_ctx && name_pool_get(g_describe_ctx, h->name, &text, &length) == 0)
                s += std::string(text, static_cast<size_t>(length)) + "=";
        }
        s += describe({h->kind, h->size, h->extra}, data + at + 2);
        at += 2 + h->size;
    }
    return s;
}

inline std::string describe(const ValueDescriptor& d, const uint64_t* data) {
    if (is_plain_double(d)) {
        const auto* x = reinterpret_cast<const double*>(data);
        const int32_t n = matrix_numel(d);
        const int32_t cols = matrix_cols(d);
        // Has to come before the division by cols below, which may be 0 here. It also means that
        // empty matrices of any shape, 0x3 as well as 0x0, read "[]".
        if (n == 0) return "[]";
        // A complex scalar does not take this short form and reads "1x1[1+2i]".
        if (n == 1 && !is_complex(d)) return format_number(x[0]);
        std::string s = std::to_string(n / cols) + "x" + std::to_string(cols) + "[";
        for (int32_t k = 0; k < n; ++k) {
            s += (k ? " " : "") + format_number(x[k]);
            // The imaginary plane follows all n real parts, so the partner of x[k] is x[n + k]. A
            // negative part brings its own sign, hence the plus only for the others.
            if (is_complex(d)) s += (x[n + k] < 0 ? "" : "+") + format_number(x[n + k]) + "i";
        }
        return s + "]";
    }
    if (has_array_header(d)) {
        const auto* h = reinterpret_cast<const ArrayHeader*>(data);
        const int64_t n = array_numel(h);
        const std::string shape = dims_text(h->ndims, array_dims(h));
        const uint8_t* e = array_elements(h);
        if (d.extra == tag_word(BinaryTag::char_array)) {
            std::string s;
            for (int64_t k = 0; k < n; ++k)
                s += static_cast<char>(reinterpret_cast<const uint16_t*>(e)[k]);
            // Only a two-dimensional single row goes without a shape. A 2x2 array reads "char
            // 2x2'...'" with its characters in storage order, not line by line.
            return (h->ndims == 2 && array_dims(h)[0] == 1 ? "" : "char " + shape) + "'" + s + "'";
        }
        std::string name;
        std::string s;
        const ArrayClass c = h->array_class;
        if (is_double_class(c) || is_single_class(c)) {
            name = is_double_class(c) ? "double" : "single";
            for (int64_t k = 0; k < n; ++k) {
                const double re = is_double_class(c) ? reinterpret_cast<const double*>(e)[k]
                                                     : reinterpret_cast<const float*>(e)[k];
                s += (k ? " " : "") + format_number(re);
                if (is_complex_class(c)) {
                    const double im = is_double_class(c) ? reinterpret_cast<const double*>(e)[n + k]
                                                         : reinterpret_cast<const float*>(e)[n + k];
                    s += (im < 0 ? "" : "+") + format_number(im) + "i";
                }
            }
        } else {
            const int size = class_element_size(c);
            const bool is_unsigned = is_unsigned_class(c);
            // Logical arrays are recognised by the tag; the other names come from signedness and
            // width, so an unsigned class of 2 bytes gives "uint16".
            name = d.extra == tag_word(BinaryTag::logical_array)
                       ? "logical"
                       : std::string(is_unsigned ? "uint" : "int") + std::to_string(8 * size);
            for (int64_t k = 0; k < n; ++k) {
                int64_t v = 0;
                // The signed cast matters: the byte 0xFF is 255 in an unsigned class and -1 in a
                // signed one.
                if (size == 1) v = is_unsigned ? e[k] : static_cast<int8_t>(e[k]);
                if (size == 2)
                    v = is_unsigned ? reinterpret_cast<const uint16_t*>(e)[k]
                                    : reinterpret_cast<const int16_t*>(e)[k];
                if (size == 4)
                    v = is_unsigned ? reinterpret_cast<const uint32_t*>(e)[k]
                                    : reinterpret_cast<const int32_t*>(e)[k];
                if (size == 8) v = reinterpret_cast<const int64_t*>(e)[k];
                s += (k ? " " : "") + std::to_string(v);
            }
        }
        return name + " " + shape + "[" + s + "]";
    }
    if (is_list_value(d)) {
        const int32_t kind = d.extra;
        if (kind == list_kind_word(ListKind::list))
            return "{" + describe_elements(data, d.size, 0) + "}";
        if (kind == list_kind_word(ListKind::value_sequence))
            return "seq{" + describe_elements(data, d.size, 0) + "}";
        if (kind == list_kind_word(ListKind::structure))
            return "struct{" + describe_elements(data, d.size, 0) + "}";
        if (kind == list_kind_word(ListKind::cell_array) ||
            kind == list_kind_word(ListKind::struct_array)) {
            // The dims element comes first in the data, so its array header starts after two units
            // of element header.
            const auto* h = reinterpret_cast<const ArrayHeader*>(data + 2);
            const auto* entries = reinterpret_cast<const int32_t*>(array_elements(h));
            // The dims are themselves stored as a row, and its column count says how many entries
            // there are. A 2x1 cell has the entries 2, 1 and m = 2; a 1x2 struct array with one
            // field has 1, 2, 1 and m = 3, of which only two are dims.
            const int32_t m = array_dims(h)[1];
            // The units taken by the dims element, header included; the real contents begin after
            // them.
            const int32_t dims_units = 2 + element_header(data)->size;
            const bool cells = kind == list_kind_word(ListKind::cell_array);
            const int ndims = cells ? m : m - 1;
            return std::string(cells ? "cell " : "struct ") + dims_text(ndims, entries) + "{" +
                   describe_elements(data + dims_units, d.size - dims_units,
                                     cells ? 0 : entries[ndims]) +
                   "}";
        }
        return "object{" + describe_elements(data, d.size, 0) + "}";
    }
    if (d.kind == kind_bit(ValueKind::reference)) return "<reference>";
    return "<kind " + std::to_string(d.kind) + " extra " + std::to_string(d.extra) + ">";
}

inline std::string describe_at(EngineContext* ctx, int depth) {
    // Must be set before describing, or field names would be missing from the text.
    g_describe_ctx = ctx;
    return describe(*value_descriptor(ctx, depth), value_data(ctx, depth));
}

// ---------------------------------------------------------------------------------------------
// The block checker: a variable's block is its value's size + 2 units, every List value inside
// it is exactly the sum of 2 + size of its elements, and every array fits its size.

inline std::string check_packed(const uint64_t* packed, int32_t available,
                                const std::string& path) {
    // Checks one packed value and, through recursion, everything inside it. The available count
    // covers the header as well as the payload. The result is empty or names the first damaged
    // place by its path: "value.1.0" is the first element of the second element of the variable.
    const auto* h = reinterpret_cast<const PackedValueHeader*>(packed);
    // Refusing a negative size also keeps the element loop below moving forward, by at least two
    // units each time.
    if (h->size < 0 || h->size + 2 > available) return path + ": size overruns its container";
    const ValueDescriptor d{h->kind, h->size, h->extra};
    if (is_list_value(d)) {
        int32_t at = 0;
        int k = 0;
        while (at < h->size) {
            // The recursive call reads a two-unit header at once, so a single leftover unit has to
            // be caught before it.
            if (h->size - at < 2) return path + ": a partial element header";
            const std::string inner =
                check_packed(packed + 2 + at, h->size - at, path + "." + std::to_string(k++));
            if (!inner.empty()) return inner;
            at += 2 + element_header(packed + 2 + at)->size;
        }
        if (at != h->size) return path + ": elements do not add up to the size";
        return "";
    }
    if (is_plain_double(d) || has_array_header(d)) {
        ArrayView v;
        if (view_packed_array(packed, available, &v) != 0) return path + ": a damaged array";
        // A complex matrix needs two units per element: 3 complex values must have size 6. Typed
        // arrays are not held to this equality, as their size also covers an array header.
        if (is_plain_double(d) && v.numel * (v.complex ? 2 : 1) != d.size)
            return path + ": a matrix of the wrong size";
    }
    return "";
}

/// "" when the block of the variable whose heap index is given is consistent.
inline std::string check_block(EngineContext* ctx, int32_t block) {
    // An index of 0 or below means an undefined variable, which has no block to check.
    if (block <= 0) return "";
    // A block index points at the block's first data unit; the word just before it holds the
    // block's size under the mask.
    const int32_t units = static_cast<int32_t>(ctx->heap_base[block - 1].word & kHeapSizeMask);
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block));
    // A real scalar has size 1 and so needs a block of exactly 3 units; a longer block is reported
    // too, not only a short one.
    if (h->size + 2 != units) return "the block is not the value's size + 2";
    return check_packed(heap_data(ctx, block), units, "value");
}

// ---------------------------------------------------------------------------------------------
// The fixture: command-level variables x, m, c, s, y, a (locals 1 to 6) with names.

class IndexingTest : public FrameTest {
  protected:
    static constexpr int kX = 1, kM = 2, kC = 3, kS = 4, kY = 5, kA = 6;

    void SetUp() override {
        FrameTest::SetUp();
        const char* names[] = {"x", "m", "c", "s", "y", "a"};
        // The name table lies inside the base frame's own slots, with kLocalNameBytes for each
        // local. Locals count from 1, so name k goes to entry k + 1, matching kX to kA.
        char* area = reinterpret_cast<char*>(frame_slots(ctx, 0) + kBaseFrameNames);
        for (int k = 0; k < 6; ++k)
            std::strncpy(area + (k + 1) * kLocalNameBytes, names[k], kLocalNameBytes);
        g_describe_ctx = ctx;
    }

    // Gives a reference into the frame, so a test can read or replace the heap index of the
    // variable directly.
    int32_t& slot(int n) { return frame_slots(ctx, 0)[n]; }
    void set(int n, const Builder& b) {
        // The builder leaves the value on top of the stack, from where store_variable puts it into
        // local n.
        b(ctx);
        ASSERT_EQ(store_variable(ctx, n), 0);
    }
    std::string var(int n) { return slot(n) <= 0 ? "undef" : describe_block_value(slot(n)); }
    std::string describe_block_value(int32_t index) {
        const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, index));
        // The descriptor is rebuilt from the packed header, whose two units come before the data.
        return describe({h->kind, h->size, h->extra}, heap_data(ctx, index) + 2);
    }
    std::string top_text(int depth = 0) { return describe_at(ctx, depth); }
    std::string message() { return pending_message(ctx); }
    int32_t depth() const { return ctx->descriptor_top; }

    /// The stack tops, and their restoration after a case.
    struct Mark {
        int32_t top, used;
    };
    Mark mark() const { return {ctx->descriptor_top, ctx->data_used}; }
    // Puts back the two stack tops only; variables changed since the mark keep their new values.
    void reset(const Mark& m) {
        ctx->descriptor_top = m.top;
        ctx->data_used = m.used;
    }

    /// Pushes index values (each a builder).
    void push_all(const std::vector<Builder>& values) {
        // The first index ends up deepest and the last one on top.
        for (const Builder& b : values)
            b(ctx);
    }
};

}  // namespace mervato::testing
