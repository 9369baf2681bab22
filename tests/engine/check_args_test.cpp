// check_args: signature letters, their modifiers, named-pair skipping and the object test of a
// null signature. The arguments are never changed.
#include <cmath>
#include <string>

#include "support/value_fixture.h"

namespace mervato::testing {
namespace {

// Feeds argument lists and signatures to check_args and compares the returned code with the
// expected one. A Builder pushes nothing until it is called, so a table can name the same value
// several times, even within one case. The tables hand their rows to run, which pushes the
// arguments, makes the call, confirms that the stack is untouched and drops what it pushed. The
// tests cover the modifiers and number checks, then the letters one by one, then the null
// signature.
Builder real(double x) {
    return [=](EngineContext* c) { ASSERT_EQ(push_real(c, x), 0); };
}
Builder row(std::vector<double> elements) {
    return
        [=](EngineContext* c) { push_rows(c, 1, static_cast<int32_t>(elements.size()), elements); };
}
Builder text(std::vector<uint16_t> chars) {
    return [=](EngineContext* c) { push_test_text(c, chars); };
}
Builder key(SymbolId id) {
    // A failed assertion leaves only this lambda, not the test, so the rest of the case still runs
    // without the marker.
    return [=](EngineContext* c) { ASSERT_EQ(push_key_marker(c, id), 0); };
}
Builder list(int32_t list_kind) {
    return [=](EngineContext* c) { push_test_list(c, list_kind); };
}
Builder binary(int32_t tag) {
    // The payload is the same single zero for every tag, so cases built with this differ in the
    // tag alone.
    return [=](EngineContext* c) { push_raw(c, 0x02, 1, tag, {0}); };
}
template <typename Element>
Builder array(BinaryTag tag, ArrayClass array_class, std::vector<int32_t> dims,
              std::vector<Element> elements) {
    return [=](EngineContext* c) { push_test_array<Element>(c, tag, array_class, dims, elements); };
}
const Builder kMatrix = row({1, 2});
const Builder kComplexScalar = [](EngineContext* c) { ASSERT_EQ(push_complex(c, 1, 2), 0); };
const Builder kComplexMatrix = [](EngineContext* c) { push_complex_rows(c, 1, 2, {1, 2}, {3, 4}); };
const Builder kNdDouble =
    array<double>(BinaryTag::numeric_array, ArrayClass::double_real, {1, 1, 2}, {1, 2});
// Complex elements come as the whole real plane, then the whole imaginary one: 1 x 1 x 2 has two
// elements, so four numbers are given.
const Builder kNdComplex =
    array<double>(BinaryTag::numeric_array, ArrayClass::double_complex, {1, 1, 2}, {1, 2, 3, 4});
const Builder kSingle =
    array<float>(BinaryTag::numeric_array, ArrayClass::single_real, {1, 1}, {1});
const Builder kComplexSingle =
    array<float>(BinaryTag::numeric_array, ArrayClass::single_complex, {1, 1}, {1, 2});
const Builder kInt8 = array<int8_t>(BinaryTag::numeric_array, ArrayClass::int8, {1, 2}, {1, 2});
const Builder kUint8 = array<uint8_t>(BinaryTag::numeric_array, ArrayClass::uint8, {1, 1}, {1});
// Same shape and same stored byte as kUint8; only the tag and the class differ, which is what the
// L row relies on.
const Builder kLogical =
    array<uint8_t>(BinaryTag::logical_array, kLogicalClass, {1, 1}, {uint8_t{1}});

struct Case {
    std::string name;
    std::vector<Builder> arguments;  // first to last
    const char* signature;
    int expected;
    // Kept last with a default, so that rows can leave it out.
    int nargin = -1;  // -1: the number of arguments
};

void run(EngineContext* ctx, const Case& c) {
    SCOPED_TRACE(c.name);
    for (const Builder& push : c.arguments)
        push(ctx);
    // With list(5) and real(1) pushed and nargin 1, only real(1), the last one pushed, counts as
    // an argument.
    const int nargin = c.nargin < 0 ? static_cast<int>(c.arguments.size()) : c.nargin;
    // Covers every pushed value, including those that lie beyond nargin.
    const auto before = top_values(ctx, static_cast<int>(c.arguments.size()));
    const int32_t top_words = ctx->descriptor_top;
    // The checks from here on are EXPECTs, so a failed case still reaches the drop below and
    // leaves nothing for the next one.
    EXPECT_EQ(check_args(ctx, nargin, c.signature), c.expected);
    EXPECT_EQ(ctx->descriptor_top, top_words);
    EXPECT_EQ(top_values(ctx, static_cast<int>(c.arguments.size())), before);
    drop_below(ctx, 0, static_cast<int>(c.arguments.size()));
}

TEST_F(ValueStackTest, SignatureWalk) {
    const Case cases[] = {
        {"beyond the signature", {real(1), kMatrix}, "r", 0},
        {"too few", {}, "r", err::wrongType46},
        {"all optional", {}, "[RRR", 0},
        {"optional after two", {kMatrix}, "RR[R", err::wrongType46},
        {"optional present", {kMatrix, kMatrix, kMatrix}, "RR[R", 0},
        {"optional wrong", {kMatrix, kMatrix, text({'a'})}, "RR[R", err::wrongType46},
        {"repeat three", {kMatrix, kMatrix, kMatrix}, "R+", 0},
        {"repeat none", {}, "R+", err::wrongType46},
        {"repeat wrong", {kMatrix, text({'a'})}, "R+", err::wrongType46},
        {"rest accepted", {text({'a'}), list(0)}, "S*", 0},
        {"rest after wrong", {kMatrix}, "S*", err::wrongType46},
        {"r on complex", {kComplexScalar}, "r", err::wrongType46},
        {"c on complex", {kComplexScalar}, "c", 0},
        {"c on 1 x 2", {kMatrix}, "c", err::wrongType46},
        {"i on 3", {real(3)}, "i", 0},
        {"i on 2.5", {real(2.5)}, "i", err::wrongType46},
        {"i on [1 2]", {kMatrix}, "i", err::wrongType46},
        {"I with NaN", {row({1, NAN, 3})}, "I", 0},
        {"I with 3e9", {row({1, 3e9})}, "I", err::wrongType46},
        {"named pairs", {text({'a'}), key(-14), real(5), text({'b'}), kMatrix}, "$SSR[Si", 0},
        {"named pairs with integer",
         {text({'a'}), text({'b'}), kMatrix, text({'c'}), real(2)},
         "$SSR[Si",
         0},
        {"key last", {real(1), key(-14), real(2)}, "$r", 0},
        {"key without $", {key(-14), real(2)}, "rr", err::wrongType46},
        {"unknown letter", {real(1)}, "x", err::wrongType46},
        {"anything", {list(0), key(-14), real(1)}, "???", 0},
    };
    for (const Case& c : cases)
        run(ctx, c);
}

TEST_F(ValueStackTest, EachLetterAcceptsItsKind) {
    struct Letter {
        const char* signature;
        Builder accepted, refused;
    };
    // A row holds one accepted and one refused value, so j and f take two rows to show two
    // accepted kinds. Refused values are often near misses, such as a two-character text for s.
    const Letter letters[] = {
        {"A", kNdComplex, kSingle},        {"a", kNdDouble, kComplexMatrix},
        {"B", kComplexSingle, kMatrix},    {"b", kSingle, kComplexSingle},
        {"C", kComplexMatrix, kNdDouble},  {"c", kComplexScalar, kNdDouble},
        {"R", kMatrix, kComplexMatrix},    {"j", text({'a', 'b'}), kSingle},
        {"j", kInt8, kNdDouble},           {"L", kLogical, kUint8},
        {"S", text({'a', 'b'}), kLogical}, {"s", text({'a'}), text({'a', 'b'})},
        {"f", binary(1), binary(6)},       {"f", binary(2), binary(0)},
        {"l", list(0), list(2)},           {"E", list(2), list(1)},
        {"e", list(2), list(0)},           {"T", list(3), list(4)},
        {"t", list(1), list(3)},
    };
    for (const Letter& l : letters) {
        run(ctx, {std::string(l.signature) + " accepts", {l.accepted}, l.signature, 0});
        run(ctx,
            {std::string(l.signature) + " refuses", {l.refused}, l.signature, err::wrongType46});
    }
}

TEST_F(ValueStackTest, NullSignatureRefusesObjects) {
    // The refused object stands last in the first row and first in the second, so a check of one
    // end alone would not pass. Lists of kind 4 and 0 and a binary with tag 6 are let through.
    const Case cases[] = {
        {"class object", {real(1), list(5)}, nullptr, err::wrongType46},
        {"class id", {list(-20), real(1)}, nullptr, err::wrongType46},
        {"value sequence", {list(4), list(0)}, nullptr, 0},
        {"extension object", {binary(7)}, nullptr, err::wrongType46},
        {"function handle", {binary(6), kMatrix}, nullptr, 0},
        {"object beyond nargin", {list(5), real(1)}, nullptr, 0, 1},
    };
    for (const Case& c : cases)
        run(ctx, c);
}

}  // namespace
}  // namespace mervato::testing
