// Extension objects tagged with the running TypeTag, type names behind tags, and the reading of
// inline-function values, hand-built here, damaged ones included.
#include <cstring>
#include <string>
#include <vector>

#include "support/list_fixture.h"

namespace mervato::testing {
namespace {

// The tests push values onto the engine's value stack, or install tables of named entries, and
// check what the readers give back. Object data is written and read under the tag currently set in
// the context, so changing that tag between the two calls makes the read fail. Function values are
// assembled byte by byte in push_inline, which lets a test store counts that disagree with the
// data. The readers return pointers into the stack, so a value has to stay there while its parts
// are in use.
int handler(EngineContext*, int, int, void*) {
    return 0;
}

const ExtensionEntry kFirst[] = {{as_handler(handler), nullptr, 0, "one", 0, 1, 0, 1}, {}};
const ExtensionEntry kSecond[] = {{as_handler(handler), nullptr, 0, "two", 0, 1, 0, 1},
                                  {as_handler(handler), nullptr, 3, "other", 0, 1, 0, 1},
                                  {}};
// Rows -3 and 3 share a type number, and the lookup is expected to return the name from the -3
// row. Type 5 has no negative row, so its positive row supplies the name. The empty row ends the
// table.
const ExtensionEntry kThird[] = {{as_handler(handler), nullptr, 0, "three", 0, 1, 0, 1},
                                 {as_handler(handler), nullptr, -3, "Quat", 0, 1, 0, 1},
                                 {as_handler(handler), nullptr, 3, "plus", 0, 1, 0, 1},
                                 {as_handler(handler), nullptr, 5, "five", 0, 1, 0, 1},
                                 {}};

using ObjectTest = ValueStackTest;

TEST_F(ObjectTest, ObjectDataCarriesTheRunningTag) {
    ctx->running_type_tag = extension_type_tag(1, 2);
    void* data = nullptr;
    ASSERT_EQ(push_object_data(ctx, 16, &data), 0);
    // The size counts 8-byte units, so 16 bytes give 2.
    EXPECT_EQ(top(), (ValueDescriptor{0x02, 2, extension_type_tag(1, 2)}));
    EXPECT_EQ(data, value_data(ctx, 0));

    int32_t bytes = 0;
    void* read = nullptr;
    ASSERT_EQ(get_object_data(ctx, 0, &bytes, &read), 0);
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(read, data);
    // The value itself is unchanged; the read fails because the running tag no longer equals the
    // stored one.
    ctx->running_type_tag = extension_type_tag(1, 3);
    EXPECT_EQ(get_object_data(ctx, 0, &bytes, &read), err::wrongType);
    push_real(ctx, 1);
    EXPECT_EQ(get_object_data(ctx, 0, &bytes, &read), err::wrongType);
}

TEST_F(ObjectTest, FindTypeName) {
    EngineBlock big(256 * 1024);
    EngineContext* c = big.create_and_reset();
    ASSERT_EQ(install_extension_table(c, kFirst, false), 0);
    ASSERT_EQ(install_extension_table(c, kSecond, false), 0);
    ASSERT_EQ(install_extension_table(c, kThird, false), 0);
    auto name = [c](int32_t tag) {
        const char* n = find_type_name(c, tag);
        return n ? std::string(n) : std::string("<null>");
    };
    // A tag is 7 + 128 * table + type, with tables counted from 0 in order of installation, so
    // this asks for type 3 of the third table.
    EXPECT_EQ(name(7 + 128 * 2 + 3), "Quat");
    EXPECT_EQ(name(7 + 128 * 2 + 5), "five");
    EXPECT_EQ(name(7 + 128 * 1 + 3), "other");
    EXPECT_EQ(name(7 + 128 * 2 + 4), "<null>");
    EXPECT_EQ(name(7 + 128 * 3 + 3), "<null>");
    EXPECT_EQ(name(0), "<null>");
    EXPECT_EQ(name(-135), "<null>");
}

// An inline value: int16 w, w code words, int16 L, L text bytes, and when given a packed real
// scalar at the next 8-byte boundary.
class InlineTest : public ValueStackTest {
  protected:
    // Writes w and l as given, without comparing them with the real contents, so that they can lie
    // about the layout. With w = 3 and five text bytes, the text starts at byte 2 + 6 + 2 = 10 and
    // ends at 15, and padding brings the packed value to byte 16.
    void push_inline(int16_t w, int16_t l, const std::string& text, bool with_packed,
                     int32_t tag = 1) {
        std::vector<uint8_t> bytes;
        auto append = [&bytes](const void* data, size_t n) {
            const size_t at = bytes.size();
            bytes.resize(at + n);
            if (n > 0) std::memcpy(bytes.data() + at, data, n);
        };
        append(&w, 2);
        // At most 8 words are written, so w = 40 claims more code than the value holds, and a
        // negative w writes none.
        for (int16_t k = 0; k < w && k < 8; ++k) {
            const int16_t word = static_cast<int16_t>(100 + k);
            append(&word, 2);
        }
        append(&l, 2);
        append(text.data(), text.size());
        bytes.resize((bytes.size() + 7) / 8 * 8);
        if (with_packed) {
            const PackedValueHeader h{0, 1, 1, 0};
            const double x = 2.5;
            append(&h, sizeof h);
            append(&x, 8);
        }
        void* data = nullptr;
        ASSERT_EQ(push_binary(ctx, tag, static_cast<int32_t>(bytes.size()), &data), 0);
        std::memcpy(data, bytes.data(), bytes.size());
    }
};

TEST_F(InlineTest, ReadsTheThreePartsInPlace) {
    push_inline(3, 5, "x+1;y", true);
    const int16_t* code = nullptr;
    const char* text = nullptr;
    int32_t length = 0;
    const void* packed = nullptr;
    ASSERT_EQ(get_function_value(ctx, 0, &code, &text, &length, &packed), 0);
    const auto* base = reinterpret_cast<const uint8_t*>(value_data(ctx, 0));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(code), base + 2);
    EXPECT_EQ(std::vector<int16_t>(code, code + 3), (std::vector<int16_t>{100, 101, 102}));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(text), base + 10);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "x+1;y");
    EXPECT_EQ(static_cast<const uint8_t*>(packed), base + 16);
    ASSERT_EQ(push_packed(ctx, packed), 0);
    EXPECT_EQ(pop_scalar(ctx), 2.5);
    drop_below(ctx, 0, 1);

    push_inline(3, 5, "x+1;y", false);
    ASSERT_EQ(get_function_value(ctx, 0, &code, &text, &length, &packed), 0);
    // The pointer still held the address from the first read, so this also shows that the reader
    // resets it when no packed value follows.
    EXPECT_EQ(packed, nullptr);
    EXPECT_EQ(length, 5);
}

TEST_F(InlineTest, RefusesOtherValuesAndDamagedCounts) {
    const int16_t* code = nullptr;
    const char* text = nullptr;
    int32_t length = 0;
    const void* packed = nullptr;
    struct Case {
        const char* what;
        int16_t w, l;
        bool with_packed;
        int32_t tag;
        int expected;
    };
    // The first row is well formed and fails by its tag alone. In the second, 40 words need 82
    // bytes but the value has 32; in the fourth, 60 text bytes would start at byte 10 of 16.
    const Case cases[] = {
        {"a function reference", 3, 5, true, 2, err::wrongType},
        {"code past the data", 40, 5, false, 1, kBadLayout},
        {"negative code count", -1, 5, false, 1, kBadLayout},
        {"text past the data", 3, 60, false, 1, kBadLayout},
        {"negative text length", 3, -2, false, 1, kBadLayout},
    };
    for (const Case& c : cases) {
        push_inline(c.w, c.l, "x+1;y", c.with_packed, c.tag);
        EXPECT_EQ(get_function_value(ctx, 0, &code, &text, &length, &packed), c.expected) << c.what;
        drop_below(ctx, 0, 1);
    }

    // A packed value whose size reaches past the data.
    push_inline(3, 5, "x+1;y", true);
    // Two 8-byte units in is byte 16, where the packed header lies. It now claims two elements
    // while the data ends after one.
    reinterpret_cast<PackedValueHeader*>(value_data(ctx, 0) + 2)->size = 2;
    EXPECT_EQ(get_function_value(ctx, 0, &code, &text, &length, &packed), kBadLayout);
    push_real(ctx, 1);
    EXPECT_EQ(get_function_value(ctx, 0, &code, &text, &length, &packed), err::wrongType);
}

}  // namespace
}  // namespace mervato::testing
