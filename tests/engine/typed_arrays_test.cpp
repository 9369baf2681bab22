// Pushes of typed arrays in normal form, get_dims over every kind, the class reads and
// get_numeric_args.
#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "support/value_fixture.h"

namespace mervato::testing {
namespace {

using Dims = std::vector<int32_t>;

// Copies exactly ndims extents out of the header, so comparing the result with an expected shape
// checks the number of dimensions as well as their values: {3, 1} and {3, 1, 1} differ.
std::vector<int32_t> header_dims(const ArrayHeader* h) {
    return std::vector<int32_t>(array_dims(h), array_dims(h) + h->ndims);
}

// Fixture for arrays that carry a header. The helpers rely on the raw tops in the context:
// data_used marks where the next value's data begins, and descriptor_top moves with the number of
// stacked values.
class TypedArrayTest : public ValueStackTest {
  protected:
    // Gives null when the top value is a plain matrix, so tests assert the pointer before reading
    // through it.
    ArrayHeader* top_header() { return value_array_header(ctx, 0); }
    // Fills the free DataStack with 0xFF bytes, so that zeroing is visible.
    void soil_free_room() {
        // The tops count 8-byte units while memset counts bytes, hence the factor of 8. Data below
        // data_used belongs to stacked values and stays untouched.
        std::memset(ctx->data_base + ctx->data_used, 0xFF,
                    8 * static_cast<size_t>(ctx->data_capacity - ctx->data_used));
    }
    // Compares both tops, because a push that fails halfway could have moved one of them and not
    // the other.
    void expect_nothing_pushed(int32_t top, int32_t used) {
        EXPECT_EQ(ctx->descriptor_top, top);
        EXPECT_EQ(ctx->data_used, used);
    }
};

// ---------------------------------------------------------------------------------------------
// Pushes.

TEST_F(TypedArrayTest, PushIntArrayNormalForms) {
    // One request and the normal form it must end in. The units field is the whole value: the
    // header, then the element bytes rounded up to 8-byte units. For (1, 9) with 1-byte elements
    // that is 2 + 2 = 4.
    struct Case {
        const char* name;
        // Kept apart from an empty list so that the call can receive a null pointer with a count
        // of 0, which must give a 1 x 1 array.
        std::optional<Dims> dims;  // none: no dimensions at all
        int size;
        bool is_unsigned;
        Dims shape;
        int32_t units;
    };
    // The normal form has at least two dimensions: (5) becomes 5 x 1. Trailing ones beyond the
    // second are dropped, while inner ones stay, so (2, 1, 3, 1) becomes 2 x 1 x 3. A zero or
    // negative extent turns the whole shape into 0 x 0, leaving just the 2 header units.
    const Case cases[] = {
        {"(5)", Dims{5}, 1, false, {5, 1}, 3},
        {"(3, 1, 1)", Dims{3, 1, 1}, 1, false, {3, 1}, 3},
        {"none", std::nullopt, 1, false, {1, 1}, 3},
        {"(0)", Dims{0}, 1, false, {0, 0}, 2},
        {"(0, 4)", Dims{0, 4}, 1, false, {0, 0}, 2},
        {"(2, -1)", Dims{2, -1}, 1, false, {0, 0}, 2},
        {"(-3, 2)", Dims{-3, 2}, 1, false, {0, 0}, 2},
        {"(3, 0)", Dims{3, 0}, 1, false, {0, 0}, 2},
        {"(1, 9)", Dims{1, 9}, 1, false, {1, 9}, 4},
        {"(2, 3, 2)", Dims{2, 3, 2}, 1, false, {2, 3, 2}, 5},
        {"int16 (2, 3)", Dims{2, 3}, 2, false, {2, 3}, 4},
        {"uint64 (2, 1, 3, 1)", Dims{2, 1, 3, 1}, 8, true, {2, 1, 3}, 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Must run again for each case: the previous push zeroed part of this same area, and
        // leftover zeros would hide a push that forgets to clear.
        soil_free_room();
        void* data = nullptr;
        const Dims given = k.dims.value_or(Dims{});
        ASSERT_EQ(push_int_array(ctx, static_cast<int>(given.size()),
                                 k.dims ? given.data() : nullptr, k.size, k.is_unsigned, &data),
                  0);
        // Kind 0x02 with extra 3 is what an integer array carries, whatever its element size; size
        // and sign show up in the class word checked below.
        EXPECT_EQ(top(), (ValueDescriptor{0x02, k.units, 3}));
        const ArrayHeader* h = top_header();
        ASSERT_NE(h, nullptr);
        // The class word is the element size in bytes, plus 128 for unsigned types: int16 gives 2
        // and uint64 gives 8 + 128 = 136.
        EXPECT_EQ(class_word(h->array_class), k.size + (k.is_unsigned ? 128 : 0));
        EXPECT_EQ(header_dims(h), k.shape);
        // The header is class, ndims and the extents as 32-bit words. Three extents make 5 words,
        // so a sixth fills the last 8-byte unit. The area was filled with 0xFF, so a skipped pad
        // word would read as -1.
        if (h->ndims % 2 != 0) {
            EXPECT_EQ(array_dims(h)[h->ndims], 0) << "pad word";
        }
        EXPECT_EQ(data, array_elements(h));
        // Every element byte and the tail of the last unit are zero.
        const auto* first = static_cast<const uint8_t*>(data);
        // The new value is the last one on the stack, so the used top is also the end of its data.
        // For (5) the range covers 8 bytes: 5 elements and 3 bytes of tail.
        const auto* end = reinterpret_cast<const uint8_t*>(ctx->data_base + ctx->data_used);
        EXPECT_TRUE(std::all_of(first, end, [](uint8_t b) { return b == 0; }));
        drop_below(ctx, 0, 1);
    }
}

// Refused requests must leave both tops as they were. A bad element size is reported as 45, too
// many elements or too little data room as 3, and missing descriptor room as 1.
TEST_F(TypedArrayTest, PushIntArrayFailuresPushNothing) {
    struct Case {
        const char* name;
        Dims dims;
        int size;
        int error;
    };
    // 65536 x 65536 is 2^32, which wraps to 0 in 32-bit arithmetic and would then look like an
    // empty array. 1024 x 9 bytes needs 1152 units for the elements alone, more than the 1024 the
    // fixture provides.
    const Case cases[] = {
        {"element size 3", {2, 2}, 3, 45},
        {"2^28 elements", {268435456}, 1, 3},
        {"product past 32 bits", {65536, 65536}, 1, 3},
        {"more than the free room", {1024, 9}, 1, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int32_t top_before = ctx->descriptor_top, used_before = ctx->data_used;
        void* data = nullptr;
        EXPECT_EQ(push_int_array(ctx, static_cast<int>(k.dims.size()), k.dims.data(), k.size, false,
                                 &data),
                  k.error);
        expect_nothing_pushed(top_before, used_before);
    }
    // Data room is still plentiful and the 1 x 1 request is valid, so the shortage of descriptor
    // words is what decides the result here.
    leave_descriptor_words(3);
    const int32_t dims[2] = {1, 1};
    EXPECT_EQ(push_int_array(ctx, 2, dims, 1, false, nullptr), 1);
}

// Text and logical arrays share their element classes with uint16 and uint8 integer arrays. What
// tells them apart is the tag in the descriptor's extra field: 4 for text, 5 for logical, 3 for
// integers.
TEST_F(TypedArrayTest, CharAndLogicalArrays) {
    const int32_t dims[2] = {2, 2};
    uint16_t* chars = nullptr;
    ASSERT_EQ(push_char_array(ctx, 2, dims, &chars), 0);
    EXPECT_EQ(top().extra, 4);
    EXPECT_EQ(top_header()->array_class, ArrayClass::uint16);
    EXPECT_TRUE(is_string(ctx, 0));
    EXPECT_FALSE(is_logical(ctx, 0));

    uint8_t* flags = nullptr;
    ASSERT_EQ(push_logical_array(ctx, 2, dims, &flags), 0);
    EXPECT_EQ(top().extra, 5);
    EXPECT_EQ(top_header()->array_class, ArrayClass::uint8);
    EXPECT_TRUE(is_logical(ctx, 0));
    EXPECT_FALSE(is_string(ctx, 0));

    ASSERT_EQ(push_char_row(ctx, 3, &chars), 0);
    EXPECT_EQ(header_dims(top_header()), (Dims{1, 3}));
    // Two header units plus three 2-byte characters, 6 bytes rounded up to one unit.
    EXPECT_EQ(top().size, 3);
    // A row of length 0 follows the same normal form as other empty arrays: its shape is 0 x 0,
    // not 1 x 0, and its data is the header alone.
    ASSERT_EQ(push_char_row(ctx, 0, &chars), 0);
    EXPECT_EQ(header_dims(top_header()), (Dims{0, 0}));
    EXPECT_EQ(top(), (ValueDescriptor{0x02, 2, 4}));

    // An integer array of the same class word is neither.
    void* data = nullptr;
    // Element size 2 and unsigned gives the class word of text, so this fails if is_string looks
    // at the class instead of the tag.
    ASSERT_EQ(push_int_array(ctx, 2, dims, 2, true, &data), 0);
    EXPECT_FALSE(is_string(ctx, 0));
    EXPECT_FALSE(is_logical(ctx, 0));
}

// A double array whose normal form has two dimensions is stored as a plain matrix without a
// header; three or more dimensions need the header form. Callers get the element pointers the same
// way in both.
TEST_F(TypedArrayTest, PushNdDouble) {
    struct Case {
        const char* name;
        Dims dims;
        bool complex;
        ValueDescriptor descriptor;
        Dims shape;  // of the header; empty for a plain matrix
    };
    // For a plain matrix the descriptor is {0 or 1, doubles in both planes, columns}: complex 2 x
    // 3 is {1, 12, 3}. An empty result is the real {0, 0, 0} even when an imaginary plane was
    // asked for. With a header, 2 x 2 x 2 takes 3 + 8 = 11 units, or 3 + 16 = 19 when complex.
    const Case cases[] = {
        {"(2, 3, 1)", {2, 3, 1}, false, {0, 6, 3}, {}},
        {"(2, 0, 4)", {2, 0, 4}, false, {0, 0, 0}, {}},
        {"(2, 0, 4) complex", {2, 0, 4}, true, {0, 0, 0}, {}},
        {"(5)", {5}, false, {0, 5, 1}, {}},
        {"none", {}, false, {0, 1, 1}, {}},
        {"(2, 3) complex", {2, 3}, true, {1, 12, 3}, {}},
        {"(2, 2, 2)", {2, 2, 2}, false, {0x02, 11, 3}, {2, 2, 2}},
        {"(2, 2, 2) complex", {2, 2, 2}, true, {0x02, 19, 3}, {2, 2, 2}},
        {"(2, 1, 1, 2)", {2, 1, 1, 2}, false, {0x02, 3 + 4, 3}, {2, 1, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        double *re = nullptr, *im = nullptr;
        ASSERT_EQ(push_nd_double(ctx, static_cast<int>(k.dims.size()), k.dims.data(), &re,
                                 k.complex ? &im : nullptr),
                  0);
        EXPECT_EQ(top(), k.descriptor);
        if (!k.shape.empty()) {
            const ArrayHeader* h = top_header();
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->array_class,
                      k.complex ? ArrayClass::double_complex : ArrayClass::double_real);
            EXPECT_EQ(header_dims(h), k.shape);
            EXPECT_EQ(static_cast<void*>(re), array_elements(h));
        } else {
            EXPECT_EQ(static_cast<void*>(re), value_data(ctx, 0));
        }
        // The imaginary plane starts right after the real one, so its offset is the element count.
        // For the empty complex case the count is 0 and both pointers must be equal.
        if (k.complex) {
            int32_t numel = 0;
            ASSERT_EQ(get_dims(ctx, 0, nullptr, nullptr, &numel), 0);
            EXPECT_EQ(im, re + numel);
        }
        drop_below(ctx, 0, 1);
    }
    // 1024^3 is 2^30 elements, which fits in 32 bits but not in the stack; 65536 x 65536 x 2 is
    // 2^33 and wraps to 0. Both must be refused as too large.
    const int32_t huge[3] = {1024, 1024, 1024};
    EXPECT_EQ(push_nd_double(ctx, 3, huge, nullptr, nullptr), err::objTooLarge);
    const int32_t overflow[3] = {65536, 65536, 2};
    EXPECT_EQ(push_nd_double(ctx, 3, overflow, nullptr, nullptr), err::objTooLarge);
}

// Unlike doubles, singles have no plain matrix form, so even a 1 x 1 result carries a header. An
// empty result has the real class even when the imaginary plane was requested.
TEST_F(TypedArrayTest, PushNdSingle) {
    struct Case {
        const char* name;
        Dims dims;
        bool complex;
        ArrayClass array_class;
        Dims shape;
        int32_t units;
    };
    // Floats are packed two to a unit: (3) needs 2 header units and 12 bytes rounded up to 2 more,
    // giving 4. Complex 2 x 2 holds 8 floats in 4 units, giving 6.
    const Case cases[] = {
        {"(3)", {3}, false, ArrayClass::single_real, {3, 1}, 4},
        {"none", {}, false, ArrayClass::single_real, {1, 1}, 3},
        {"(0, 5)", {0, 5}, false, ArrayClass::single_real, {0, 0}, 2},
        {"(0, 5) complex", {0, 5}, true, ArrayClass::single_real, {0, 0}, 2},
        {"2 x 2 complex", {2, 2}, true, ArrayClass::single_complex, {2, 2}, 6},
        {"2 x 3", {2, 3}, false, ArrayClass::single_real, {2, 3}, 5},
        {"(2, 2, 1, 1)", {2, 2, 1, 1}, false, ArrayClass::single_real, {2, 2}, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float *re = nullptr, *im = nullptr;
        ASSERT_EQ(push_nd_single(ctx, static_cast<int>(k.dims.size()), k.dims.data(), &re,
                                 k.complex ? &im : nullptr),
                  0);
        EXPECT_EQ(top(), (ValueDescriptor{0x02, k.units, 3}));
        const ArrayHeader* h = top_header();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->array_class, k.array_class);
        EXPECT_EQ(header_dims(h), k.shape);
        EXPECT_EQ(static_cast<void*>(re), array_elements(h));
        // Tests the resulting class rather than the request, because the empty complex case comes
        // out real. The one complex result is 2 x 2, hence the offset of 4 floats.
        if (k.array_class == ArrayClass::single_complex) {
            EXPECT_EQ(im, re + 4);
        }
        drop_below(ctx, 0, 1);
    }
    const int32_t huge[3] = {1024, 1024, 1024};
    EXPECT_EQ(push_nd_single(ctx, 3, huge, nullptr, nullptr), 109);
}

// ---------------------------------------------------------------------------------------------
// get_dims.

struct Element {
    int32_t kind, size, extra, name;
    std::vector<uint64_t> data;
};

// A List value of the given kind holding the elements in packed form.
void push_list(EngineContext* ctx, int32_t list_kind, const std::vector<Element>& elements) {
    std::vector<uint64_t> units;
    for (const Element& e : elements) {
        const PackedValueHeader h{e.kind, e.size, e.extra, e.name};
        uint64_t header[2];
        // The four 32-bit fields fill exactly the two units; a larger PackedValueHeader would
        // overrun the local buffer.
        std::memcpy(header, &h, sizeof h);
        units.insert(units.end(), header, header + 2);
        units.insert(units.end(), e.data.begin(), e.data.end());
    }
    // The list kind goes into the descriptor's extra field, where get_dims finds out whether it
    // has a list, structure, cell or other form. push_raw does not check for room.
    uint64_t* data = push_raw(ctx, 0x04, static_cast<int32_t>(units.size()), list_kind);
    if (!units.empty()) std::memcpy(data, units.data(), 8 * units.size());
}

// The dimension element of a cell or struct array: an int32 1 x m row.
Element dims_element(std::vector<int32_t> entries) {
    // Taken before the padding below, so the header states the true number of entries and not the
    // padded one.
    const auto m = static_cast<int32_t>(entries.size());
    // Entries are 4 bytes each, so an odd count gets a zero to fill the last unit. {1, 2, 3}
    // becomes 4 words, and the element is 2 + 2 = 4 units long.
    if (m % 2 != 0) entries.push_back(0);
    std::vector<uint64_t> data(2 + entries.size() / 2);
    // Class word 4 is a signed 4-byte integer, followed by 2 dimensions of 1 x m. With two extents
    // the header is exactly 2 units and needs no pad word.
    const int32_t header[4] = {4, 2, 1, m};
    std::memcpy(data.data(), header, sizeof header);
    std::memcpy(data.data() + 2, entries.data(), 4 * entries.size());
    return {0x02, static_cast<int32_t>(data.size()), 3, 0, data};
}

// A 1 x 1 real matrix: one data unit and one column. The name matters for fields of structures and
// objects; plain list elements leave it at 0.
Element scalar_element(double x, int32_t name = 0) {
    return {0, 1, 1, name, {std::bit_cast<uint64_t>(x)}};
}
// A 0 x 0 matrix, which packs to a header with no data but still counts as an element.
const Element kEmptyElement{0, 0, 0, 0, {}};

// Matrices and typed arrays give their own shape, while lists derive it from their contents by
// list kind. Kinds without a shape must give error 45.
TEST_F(TypedArrayTest, GetDimsOfEveryKind) {
    struct Case {
        const char* name;
        Builder build;
        int error;
        // For lists and structures this is 1 although two extents are written, so the number of
        // extents to compare comes from dims.size() and not from here.
        int32_t ndims = 0;
        Dims dims = {};  // as written
        int32_t numel = 0;
    };
    const Case cases[] = {
        {"plain 2 x 3",
         [](EngineContext* c) {
             push_rows(c, 2, 3, {1, 2, 3, 4, 5, 6});
         },
         0,
         2,
         {2, 3},
         6},
        {"complex 2 x 3",
         [](EngineContext* c) {
             push_complex_rows(c, 2, 3, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1});
         },
         0,
         2,
         {2, 3},
         6},
        {"empty", [](EngineContext* c) { push_empty(c); }, 0, 2, {0, 0}, 0},
        {"int8 2 x 3 x 4",
         [](EngineContext* c) {
             push_test_array<int8_t>(c, BinaryTag::numeric_array, ArrayClass::int8, {2, 3, 4},
                                     std::vector<int8_t>(24));
         },
         0,
         3,
         {2, 3, 4},
         24},
        {"char row",
         [](EngineContext* c) {
             push_test_text(c, {'a', 'b'});
         },
         0,
         2,
         {1, 2},
         2},
        {"list of 3",
         [](EngineContext* c) {
             // The empty middle element counts too, so the length is 3.
             push_list(c, 0, {scalar_element(1), kEmptyElement, scalar_element(3)});
         },
         0,
         1,
         {1, 3},
         3},
        {"empty list", [](EngineContext* c) { push_list(c, 0, {}); }, 0, 1, {0, 0}, 0},
        {"structure",
         [](EngineContext* c) {
             // A single structure is 1 x 1 however many fields it has; the two named values here
             // do not make numel 2.
             push_list(c, 1, {scalar_element(1, -5), scalar_element(2, -9)});
         },
         0,
         1,
         {1, 1},
         1},
        {"2 x 2 cell",
         [](EngineContext* c) {
             // In a cell the first element holds the dimensions and is not itself counted: 5
             // packed elements give a 2 x 2 cell with numel 4.
             push_list(c, 2,
                       {dims_element({2, 2}), kEmptyElement, kEmptyElement, kEmptyElement,
                        kEmptyElement});
         },
         0,
         2,
         {2, 2},
         4},
        {"1 x 2 x 3 cell",
         [](EngineContext* c) {
             push_list(c, 2,
                       {dims_element({1, 2, 3}), kEmptyElement, kEmptyElement, kEmptyElement,
                        kEmptyElement, kEmptyElement, kEmptyElement});
         },
         0,
         3,
         {1, 2, 3},
         6},
        {"2 x 1 struct array of 2 fields",
         [](EngineContext* c) {
             // In a struct array the last entry of the dimension row is the number of fields, not
             // an extent: {2, 1, 2} means 2 x 1 structures with 2 fields each, so 4 values follow
             // and numel is 2.
             push_list(c, 3,
                       {dims_element({2, 1, 2}), scalar_element(1, -5), scalar_element(2, -9),
                        scalar_element(3, -5), scalar_element(4, -9)});
         },
         0,
         2,
         {2, 1},
         2},
        {"named key", [](EngineContext* c) { push_key_marker(c, -5); }, 45},
        {"marker", [](EngineContext* c) { push_marker(c, 7); }, 45},
        {"raw bytes", [](EngineContext* c) { push_raw(c, 0x02, 1, 0); }, 45},
        {"function reference", [](EngineContext* c) { push_raw(c, 0x02, 2, 2); }, 45},
        {"extension object", [](EngineContext* c) { push_raw(c, 0x02, 2, 7 + 128); }, 45},
        {"value sequence", [](EngineContext* c) { push_list(c, 4, {scalar_element(1)}); }, 45},
        {"object", [](EngineContext* c) { push_list(c, -40, {scalar_element(1, -5)}); }, 45},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.build(ctx);
        push_real(ctx, 99);  // the value is read at depth 1
        int32_t ndims = -1, numel = -1;
        // Starts at -1 so that an extent left unwritten cannot pass for a legitimate 0.
        int32_t dims[4] = {-1, -1, -1, -1};
        ASSERT_EQ(get_dims(ctx, 1, &ndims, dims, &numel), k.error);
        if (k.error == 0) {
            EXPECT_EQ(ndims, k.ndims);
            EXPECT_EQ(Dims(dims, dims + k.dims.size()), k.dims);
            EXPECT_EQ(numel, k.numel);
        }
        drop_below(ctx, 0, 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Class reads.

enum class Read { double_array, single_array, int_array };

// The reads are strict about class and never convert: doubles are accepted plain or with a header,
// singles with their own class, and the integer read also takes text and logical arrays because
// those are stored as uint16 and uint8.
TEST_F(TypedArrayTest, ClassReads) {
    struct Case {
        const char* name;
        Builder build;
        Read read;
        int error;
        bool complex = false;
        int32_t element_size = 0;
        bool is_unsigned = false;
    };
    const Builder plain = [](EngineContext* c) { push_rows(c, 2, 2, {1, 2, 3, 4}); };
    const Builder plain_complex = [](EngineContext* c) {
        push_complex_rows(c, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8});
    };
    const Builder nd_real = [](EngineContext* c) {
        push_test_array<double>(c, BinaryTag::numeric_array, ArrayClass::double_real, {2, 1, 2},
                                {1, 2, 3, 4});
    };
    const Builder nd_complex = [](EngineContext* c) {
        push_test_array<double>(c, BinaryTag::numeric_array, ArrayClass::double_complex, {2, 1, 2},
                                {1, 2, 3, 4, 5, 6, 7, 8});
    };
    const Builder single_real = [](EngineContext* c) {
        push_test_array<float>(c, BinaryTag::numeric_array, ArrayClass::single_real, {1, 3},
                               {1, 2, 3});
    };
    const Builder single_complex = [](EngineContext* c) {
        push_test_array<float>(c, BinaryTag::numeric_array, ArrayClass::single_complex, {1, 3},
                               {1, 2, 3, 4, 5, 6});
    };
    const Builder int8 = [](EngineContext* c) {
        push_test_array<int8_t>(c, BinaryTag::numeric_array, ArrayClass::int8, {1, 3}, {1, 2, 3});
    };
    const Builder uint32 = [](EngineContext* c) {
        push_test_array<uint32_t>(c, BinaryTag::numeric_array, ArrayClass::uint32, {1, 3},
                                  {1, 2, 3});
    };
    const Builder text = [](EngineContext* c) { push_test_text(c, {'a', 'b', 'c'}); };
    const Builder logical = [](EngineContext* c) {
        push_test_array<uint8_t>(c, BinaryTag::logical_array, kLogicalClass, {1, 3}, {1, 0, 1});
    };
    const Builder list = [](EngineContext* c) { push_test_list(c, 0); };
    const Case cases[] = {
        {"double: plain", plain, Read::double_array, 0},
        {"double: plain complex", plain_complex, Read::double_array, 0, true},
        {"double: class 64", nd_real, Read::double_array, 0},
        {"double: class 65", nd_complex, Read::double_array, 0, true},
        {"double: single", single_real, Read::double_array, 45},
        {"double: int8", int8, Read::double_array, 45},
        {"double: list", list, Read::double_array, 45},
        {"single: class 66", single_real, Read::single_array, 0},
        {"single: class 67", single_complex, Read::single_array, 0, true},
        {"single: plain", plain, Read::single_array, 45},
        {"single: class 64", nd_real, Read::single_array, 45},
        {"int: int8", int8, Read::int_array, 0, false, 1, false},
        {"int: uint32", uint32, Read::int_array, 0, false, 4, true},
        {"int: char", text, Read::int_array, 0, false, 2, true},
        {"int: logical", logical, Read::int_array, 0, false, 1, true},
        {"int: class 64", nd_real, Read::int_array, 45},
        {"int: plain", plain, Read::int_array, 45},
        {"int: single", single_real, Read::int_array, 45},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.build(ctx);
        int32_t ndims = 0, numel = 0, dims[3] = {0, 0, 0};
        int e = -1;
        void* re = nullptr;
        // A non-null start value shows that a successful read of a real array really stores null
        // here, instead of leaving the pointer alone.
        void* im = reinterpret_cast<void*>(1);
        int32_t element_size = 0;
        // Neither 0 nor 1, so a successful integer read must have written the flag.
        uint8_t is_unsigned = 7;
        switch (k.read) {
            case Read::double_array:
                e = get_double_array(ctx, 0, &ndims, dims, &numel, reinterpret_cast<double**>(&re),
                                     reinterpret_cast<double**>(&im));
                break;
            case Read::single_array:
                e = get_single_array(ctx, 0, &ndims, dims, &numel, reinterpret_cast<float**>(&re),
                                     reinterpret_cast<float**>(&im));
                break;
            case Read::int_array:
                e = get_int_array(ctx, 0, &ndims, dims, &numel, &element_size, &is_unsigned, &re);
                break;
        }
        EXPECT_EQ(e, k.error);
        if (e == 0) {
            ArrayHeader* h = value_array_header(ctx, 0);
            // A plain matrix has no header, so its elements begin at the value's data; otherwise
            // they begin after the header.
            EXPECT_EQ(re, h ? static_cast<void*>(array_elements(h)) : value_data(ctx, 0));
            if (k.read == Read::int_array) {
                EXPECT_EQ(element_size, k.element_size);
                EXPECT_EQ(is_unsigned, k.is_unsigned ? 1 : 0);
            } else {
                // Plane size in bytes: 2 x 2 complex doubles put the imaginary plane 8 * 4 = 32
                // bytes after the real one, and 1 x 3 complex singles 4 * 3 = 12 bytes after it.
                const size_t plane = (k.read == Read::double_array ? 8 : 4) * size_t(numel);
                EXPECT_EQ(im, k.complex ? static_cast<uint8_t*>(re) + plane : nullptr);
            }
        }
        drop_below(ctx, 0, 1);
    }
}

// The shape is stored before the class is refused, so filled-in dimensions do not mean the read
// succeeded; the return code has to be checked.
TEST_F(TypedArrayTest, DoubleReadWritesTheDimensionsFirst) {
    push_test_text(ctx, {'a', 'b', 'c'});
    int32_t ndims = 0, numel = 0, dims[2] = {0, 0};
    EXPECT_EQ(get_double_array(ctx, 0, &ndims, dims, &numel, nullptr, nullptr), err::wrongType);
    EXPECT_EQ(ndims, 2);
    EXPECT_EQ(dims[1], 3);
    EXPECT_EQ(numel, 3);
}

// ---------------------------------------------------------------------------------------------
// get_numeric_args.

struct NumericArgs {
    int32_t ndims = -1, numel = -1;
    int32_t dims[4] = {-1, -1, -1, -1};
    double* re[3] = {};
    double* im[3] = {};
    float* single_re[3] = {};
    float* single_im[3] = {};
    void* int_data[3] = {};
    int32_t element_size[3] = {};
    uint8_t is_unsigned[3] = {};
    int32_t non_scalar[3] = {-1, -1, -1};

    // A false flag passes null for that class's destinations, which tells get_numeric_args that
    // the caller does not take such arguments. n must not exceed 3, the length of the arrays.
    int read(EngineContext* ctx, int n, bool doubles, bool singles, bool ints) {
        return get_numeric_args(
            ctx, n, &ndims, dims, &numel, doubles ? re : nullptr, doubles ? im : nullptr,
            singles ? single_re : nullptr, singles ? single_im : nullptr, ints ? int_data : nullptr,
            ints ? element_size : nullptr, ints ? is_unsigned : nullptr, non_scalar);
    }
};

// Scalars combine with any shape, while all non-scalar arguments must agree in every extent or the
// call gives 20. An empty matrix is not a scalar: together with one it makes the common shape 0 x
// 0.
TEST_F(TypedArrayTest, NumericArgsShapes) {
    struct Case {
        const char* name;
        std::vector<Builder> args;  // first argument first
        int error;
        Dims dims;
        int32_t numel;
        std::vector<int32_t> non_scalar;  // entry 0 is the last argument
    };
    const Builder scalar = [](EngineContext* c) { push_real(c, 2); };
    const Builder m23 = [](EngineContext* c) { push_rows(c, 2, 3, {1, 2, 3, 4, 5, 6}); };
    const Builder m32 = [](EngineContext* c) { push_rows(c, 3, 2, {1, 2, 3, 4, 5, 6}); };
    const Builder empty = [](EngineContext* c) { push_empty(c); };
    const Builder nd = [](EngineContext* c) {
        push_test_array<double>(c, BinaryTag::numeric_array, ArrayClass::double_real, {2, 1, 2},
                                {1, 2, 3, 4});
    };
    const Builder int8_nd = [](EngineContext* c) {
        push_test_array<int8_t>(c, BinaryTag::numeric_array, ArrayClass::int8, {2, 1, 2},
                                {1, 2, 3, 4});
    };
    // 2 x 3 and 3 x 2 have the same element count, so comparing numel alone would wrongly accept
    // them. The n-d pair shows that the class does not matter for the shape, only the extents.
    const Case cases[] = {
        {"2 x 3 beneath a scalar", {m23, scalar}, 0, {2, 3}, 6, {0, 1}},
        {"2 x 3 and 3 x 2", {m23, m32}, 20, {}, 0, {}},
        {"scalars only", {scalar, scalar, scalar}, 0, {1, 1}, 1, {0, 0, 0}},
        {"empty and scalar", {empty, scalar}, 0, {0, 0}, 0, {0, 1}},
        {"empty and 2 x 3", {empty, m23}, 20, {}, 0, {}},
        {"n-d double and n-d int8", {nd, scalar, int8_nd}, 0, {2, 1, 2}, 4, {1, 0, 1}},
        {"n-d and 2-D", {nd, m23}, 20, {}, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Pushing in argument order leaves the last argument on top, which is why {2 x 3, scalar}
        // expects non_scalar {0, 1}.
        for (const Builder& b : k.args)
            b(ctx);
        const int n = static_cast<int>(k.args.size());
        // Fresh for each case, so results of an earlier case cannot satisfy the checks.
        NumericArgs out;
        ASSERT_EQ(out.read(ctx, n, true, true, true), k.error);
        if (k.error == 0) {
            EXPECT_EQ(out.ndims, static_cast<int32_t>(k.dims.size()));
            EXPECT_EQ(Dims(out.dims, out.dims + k.dims.size()), k.dims);
            EXPECT_EQ(out.numel, k.numel);
            EXPECT_EQ(std::vector<int32_t>(out.non_scalar, out.non_scalar + n), k.non_scalar);
        }
        drop_below(ctx, 0, n);
    }
}

// Three arguments of different classes but the same 1 x 2 shape; each must land in the arrays of
// its own class, at the index of its depth.
TEST_F(TypedArrayTest, NumericArgsRouteEachClass) {
    push_complex_rows(ctx, 1, 2, {1, 2}, {3, 4});  // depth 2
    push_test_array<float>(ctx, BinaryTag::numeric_array, ArrayClass::single_real, {1, 2},
                           {5, 6});   // depth 1
    push_test_text(ctx, {'a', 'b'});  // depth 0
    NumericArgs out;
    ASSERT_EQ(out.read(ctx, 3, true, true, true), 0);
    EXPECT_EQ(out.re[2], reinterpret_cast<double*>(value_data(ctx, 2)));
    EXPECT_EQ(out.im[2], out.re[2] + 2);
    EXPECT_EQ(out.single_re[1][1], 6.0f);
    // The argument is real, so its imaginary pointer is null even though the caller supplied a
    // place for one.
    EXPECT_EQ(out.single_im[1], nullptr);
    EXPECT_EQ(static_cast<uint16_t*>(out.int_data[0])[1], 'b');
    EXPECT_EQ(out.element_size[0], 2);
    EXPECT_EQ(out.is_unsigned[0], 1);

    // Each case withholds the destinations of one class while an argument of that class is still
    // on the stack, so that single argument makes the whole call fail.
    struct Refusal {
        const char* name;
        bool doubles, singles, ints;
    };
    const Refusal refusals[] = {
        {"no integer arrays", true, true, false},
        {"no singles", true, false, true},
        {"no doubles: re not given though integers are", false, true, true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(out.read(ctx, 3, r.doubles, r.singles, r.ints), 45);
    }
    // Without integer arrays asked for, doubles are read even with no re array.
    drop_below(ctx, 0, 2);
    EXPECT_EQ(out.read(ctx, 1, false, false, false), 0);
    // A list has no numeric class, so it is refused even with the destinations for all classes
    // given.
    push_test_list(ctx, 0);
    EXPECT_EQ(out.read(ctx, 2, true, true, true), 45);
}

}  // namespace
}  // namespace mervato::testing
