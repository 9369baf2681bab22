// Class and shape tests of every kind of value, and the conversions double, single, char,
// uplus, cast, typecast and swapbytes: class, shape and elements of each result.
#include <bit>

#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Reverses the eight bytes of the bit pattern rather than of the numeric value, so the round trip
// through uint64_t loses nothing. The Swapbytes test builds its expected doubles with it.
double swapped(double x) {
    return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(x)));
}

using H = int (*)(EngineContext*);

// Wraps a handler that needs nothing but the context, so that it fits the same table column as the
// handlers below that also take a letter, a count or a flag.
Call call(H h) {
    return [h](EngineContext* c) { return h(c); };
}
// One handler answers all the shape questions, and the letter picks which: 'r' for isrow, 'c' for
// iscolumn, 'v' for isvector and 'm' for ismatrix.
Call shape(char letter) {
    return [letter](EngineContext* c) { return isvector(c, letter); };
}
// n must equal the number of arguments the case pushes, because the handler learns from it how
// many values on the stack belong to the call. With 0 it takes none and gives a 0 x 0 char.
Call char_of(int n) {
    return [n](EngineContext* c) { return char_(c, n); };
}
// The flag separates two operations of one handler: 0 converts the values, as cast does, and 1
// reinterprets their bytes, as typecast does.
Call cast_to(int flag) {
    return [flag](EngineContext* c) { return cast(c, flag); };
}
/// A char matrix of the rows, all of one width.
Builder chars(std::vector<std::string> rows) {
    // The width comes from the first row, so at least one row is required. A longer later row
    // would write past the array, since nothing here compares the widths.
    return [=](EngineContext* c) {
        const int32_t dims[2] = {static_cast<int32_t>(rows.size()),
                                 static_cast<int32_t>(rows[0].size())};
        uint16_t* out = nullptr;
        ASSERT_EQ(push_char_array(c, 2, dims, &out), 0);
        // Units go in row after row, so {"bc", "de"} is stored as b, c, d, e. The cast through
        // unsigned char keeps a char above 127 from being sign-extended into a large 16-bit unit.
        for (const std::string& r : rows)
            for (char ch : r)
                *out++ = static_cast<unsigned char>(ch);
    };
}
/// A plain double matrix descriptor of no elements and the columns, e.g. the 0 x 3 that no
/// push makes.
Builder empty_with_cols(int32_t cols) {
    // The descriptor is placed directly with zero rows and the given column count, so a handler
    // that looks at the shape can tell a 0 x 3 from a 0 x 0.
    return [=](EngineContext* c) { place_value(c, 0, 0, cols); };
}
Builder dims3(Dims dims) {
    // Pushes a real array of zeros with exactly three dimensions; the null last argument asks for
    // no imaginary part. The cases use it for its shape, or for its class.
    return [=](EngineContext* c) {
        double* re = nullptr;
        ASSERT_EQ(push_nd_double(c, 3, dims.data(), &re, nullptr), 0);
        // Widening the first factor makes the whole product 64-bit, so the count cannot overflow
        // int32_t on the way.
        const int64_t n = int64_t{dims[0]} * dims[1] * dims[2];
        std::fill(re, re + n, 0.0);
    };
}
// The tests answer with a logical 1 x 1, not a double, so the class of the answer is checked along
// with its value.
Expect yes() {
    return lgl_is({1, 1}, {1});
}
Expect no() {
    return lgl_is({1, 1}, {0});
}

using TypeConversionTest = OperatorTest;

// The groups do not nest as their names suggest: char and logical values pass isinteger but fail
// isnumeric, while a double holding a whole number fails isinteger. Lists and objects are answered
// with false here instead of an error, unlike in the shape tests.
TEST_F(TypeConversionTest, ClassTestsAcceptEveryValue) {
    const auto i8 = int_scalar(ArrayClass::int8, 1);
    run({
        {"isnumeric('a')", {str("a")}, call(isnumeric), no()},
        {"isnumeric(true)", {lgl({1})}, call(isnumeric), no()},
        {"isnumeric(int8(1))", {i8}, call(isnumeric), yes()},
        {"isnumeric(single(1))", {sgl({1, 1}, {1})}, call(isnumeric), yes()},
        {"isnumeric of a 2 x 2 x 2 double", {dims3({2, 2, 2})}, call(isnumeric), yes()},
        {"isnumeric(1 + 2i)", {cplx(1, 2)}, call(isnumeric), yes()},
        {"isnumeric of a list", {scalar_list({1})}, call(isnumeric), no()},
        {"isfloat(single(1))", {sgl({1, 1}, {1})}, call(isfloat), yes()},
        {"isfloat(int8(1))", {i8}, call(isfloat), no()},
        {"isfloat(2)", {num(2)}, call(isfloat), yes()},
        {"isinteger('a')", {str("a")}, call(isinteger), yes()},
        {"isinteger(true)", {lgl({1})}, call(isinteger), yes()},
        {"isinteger(1)", {num(1)}, call(isinteger), no()},
        {"islogical(true)", {lgl({1})}, call(islogical), yes()},
        {"islogical(1)", {num(1)}, call(islogical), no()},
        {"ischar({1})", {scalar_list({1})}, call(ischar), no()},
        {"ischar('')", {str("")}, call(ischar), yes()},
        {"ischar of an object", {object()}, call(ischar), no()},
    });
}

// A zero count does not disqualify a shape: a 0 x 3 is still a row, and a 0 x 0 is a row, a column
// and a vector at once. A 0 x 3 is no column because it has three of them. An array with a third
// dimension above 1 is neither vector nor matrix, even a 1 x 1 x 3 whose elements lie in one line.
// Lists and structures are refused with an error.
TEST_F(TypeConversionTest, ShapeTests) {
    run({
        {"isrow of a 0 x 3", {empty_with_cols(3)}, shape('r'), yes()},
        {"iscolumn of a 0 x 3", {empty_with_cols(3)}, shape('c'), no()},
        {"isrow([])", {mat(0, 0, {})}, shape('r'), yes()},
        {"iscolumn([])", {mat(0, 0, {})}, shape('c'), yes()},
        {"isvector([])", {mat(0, 0, {})}, shape('v'), yes()},
        {"isvector(ones(2, 2))", {mat(2, 2, {1, 1, 1, 1})}, shape('v'), no()},
        {"isvector(zeros(1, 1, 3))", {dims3({1, 1, 3})}, shape('v'), no()},
        {"ismatrix(zeros(2, 2, 2))", {dims3({2, 2, 2})}, shape('m'), no()},
        {"ismatrix('ab')", {str("ab")}, shape('m'), yes()},
        {"iscolumn of a 3 x 1 logical", {raw_doubles({3, 1}, {1, 2, 3})}, shape('c'), yes()},
        {"isscalar(int8(5))", {int_scalar(ArrayClass::int8, 5)}, call(isscalar), yes()},
        {"isscalar([1 2])", {row({1, 2})}, call(isscalar), no()},
        {"isscalar({1})", {scalar_list({1})}, call(isscalar), fails(err::wrongType46)},
        {"isrow of a structure", {structure({{"a", 1}})}, shape('r'), fails(err::wrongType46)},
    });
}

// Unary plus is not a plain copy for tagged values: 'A' comes back as uint16 65 and true as uint8
// 1, so the char or logical tag is dropped while the element width stays. Real integers and
// doubles keep their class. single must carry the imaginary part over, hence the expected {1} and
// {2} for 1 + 2i.
TEST_F(TypeConversionTest, DoubleSingleAndUplus) {
    run({
        {"double(int8(-3))", {int_scalar(ArrayClass::int8, -3)}, call(double_), dbl({1, 1}, {-3})},
        {"double('a')", {str("a")}, call(double_), dbl({1, 1}, {97})},
        {"single(1 + 2i)", {cplx(1, 2)}, call(single), sgl_is({1, 1}, {1}, {2})},
        {"double({1})", {scalar_list({1})}, call(double_), fails(err::wrongType46)},
        {"+'A'", {str("A")}, call(uplus), int_is("uint16", {1, 1}, {65})},
        {"+true", {lgl({1})}, call(uplus), int_is("uint8", {1, 1}, {1})},
        {"+int8(-3)", {int_scalar(ArrayClass::int8, -3)}, call(uplus), int_is("int8", {1, 1}, {-3})},
        {"+[1 2]", {row({1, 2})}, call(uplus), dbl({1, 2}, {1, 2})},
        {"+{1}", {scalar_list({1})}, call(uplus), fails(err::wrongType46)},
    });
}

// Numbers are rounded and then held to the 16-bit range: 65.6 becomes 66, which is 'B', -5 becomes
// 0 and 70000 becomes 65535. Expected elements are listed row by row.
TEST_F(TypeConversionTest, Char) {
    // With several arguments each one supplies its rows, and short rows are filled with blanks up
    // to the widest: 'ab' over 'cde' gives a 2 x 3 whose first row is a, b, blank. A matrix
    // argument adds all its rows, so 'a' over ['bc'; 'de'] is 3 x 2. A three-dimensional argument
    // has no such rows and fails with badSize. The error for a list differs between the
    // one-argument call (wrongType46) and the call with more (wrongType).
    run({
        {"char()", {}, char_of(0), int_is("char", {0, 0}, {})},
        {"char(65:67)", {row({65, 66, 67})}, char_of(1), chars_is("ABC")},
        {"char([72 105; 33 33])",
         {mat(2, 2, {72, 105, 33, 33})},
         char_of(1),
         int_is("char", {2, 2}, {72, 105, 33, 33})},
        {"char(65.6)", {num(65.6)}, char_of(1), chars_is("B")},
        {"char(-5)", {num(-5)}, char_of(1), int_is("char", {1, 1}, {0})},
        {"char(70000)", {num(70000)}, char_of(1), int_is("char", {1, 1}, {65535})},
        {"char('ab', 'cde')",
         {str("ab"), str("cde")},
         char_of(2),
         int_is("char", {2, 3}, {'a', 'b', ' ', 'c', 'd', 'e'})},
        {"char('a', ['bc'; 'de'])",
         {str("a"), chars({"bc", "de"})},
         char_of(2),
         int_is("char", {3, 2}, {'a', ' ', 'b', 'c', 'd', 'e'})},
        {"char('', 'x', 66)",
         {str(""), str("x"), num(66)},
         char_of(3),
         int_is("char", {2, 1}, {'x', 'B'})},
        {"char('a', zeros(1, 1, 2))",
         {str("a"), dims3({1, 1, 2})},
         char_of(2),
         fails_converted(err::badSize)},
        {"char({1})", {scalar_list({1})}, char_of(1), fails(err::wrongType46)},
        {"char({1}, 'a')", {scalar_list({1}), str("a")}, char_of(2), fails(err::wrongType)},
        {"char(object)", {object()}, char_of(1), fails(err::wrongType46)},
    });
}

// Integer targets saturate instead of wrapping: 300 gives 255 in uint8 and int8(-5) gives 0.
// Halves round away from zero, so -2.5 becomes -3, and NaN becomes 0. For logical, any nonzero
// number counts as 1, but NaN again gives 0.
TEST_F(TypeConversionTest, Cast) {
    const auto to = [](const char* name) { return str(name); };
    // The class name must match exactly: 'Double' fails on its capital, and 'uint' and 'int7' are
    // not accepted as prefixes or near matches. A wrong name gives unknownOpt, while a second
    // argument that is no string at all gives wrongType46, the same error as a list operand.
    run({
        {"cast(300, 'uint8')", {num(300), to("uint8")}, cast_to(0), int_is("uint8", {1, 1}, {255})},
        {"cast(-2.5, 'int8')", {num(-2.5), to("int8")}, cast_to(0), int_is("int8", {1, 1}, {-3})},
        {"cast(NaN, 'int16')", {num(kNaN), to("int16")}, cast_to(0), int_is("int16", {1, 1}, {0})},
        {"cast(int8(-5), 'uint8')",
         {int_scalar(ArrayClass::int8, -5), to("uint8")},
         cast_to(0),
         int_is("uint8", {1, 1}, {0})},
        {"cast(65.4, 'char')", {num(65.4), to("char")}, cast_to(0), chars_is("A")},
        {"cast([0 2 NaN], 'logical')",
         {row({0, 2, kNaN}), to("logical")},
         cast_to(0),
         lgl_is({1, 3}, {0, 1, 0})},
        {"cast('a', 'double')", {str("a"), to("double")}, cast_to(0), dbl({1, 1}, {97})},
        {"cast(int8(1), 'single')",
         {int_scalar(ArrayClass::int8, 1), to("single")},
         cast_to(0),
         sgl_is({1, 1}, {1})},
        {"cast(1, 'uint64')", {num(1), to("uint64")}, cast_to(0), int_is("uint64", {1, 1}, {1})},
        {"cast(1, 'uint')", {num(1), to("uint")}, cast_to(0), fails(err::unknownOpt)},
        {"cast(1, 'Double')", {num(1), to("Double")}, cast_to(0), fails(err::unknownOpt)},
        {"cast(1, 'int7')", {num(1), to("int7")}, cast_to(0), fails(err::unknownOpt)},
        {"cast({1}, 'double')", {scalar_list({1}), to("double")}, cast_to(0), fails(err::wrongType46)},
        {"cast(1, 2)", {num(1), num(2)}, cast_to(0), fails(err::wrongType46)},
    });
}

// The bytes are taken in little-endian order: single 1 is 0x3F800000, hence 0, 0, 128, 63, and
// double 1 splits into the low word 0 and the high word 0x3FF00000, which is 1072693248. Of a
// complex operand just the real part is read, so complex(1, 2) gives the same two words as 1.
TEST_F(TypeConversionTest, Typecast) {
    const auto to = [](const char* name) { return str(name); };
    const auto u8 = [](Dims dims, std::vector<int64_t> v) { return ints(ArrayClass::uint8, dims, v); };
    // A row stays a row and a column stays a column, while a 2 x 2 is flattened into a column. The
    // uint8 values 1, 2, 3, 4 pair up as 1 + 2 * 256 = 513 and 3 + 4 * 256 = 1027. Operands
    // without elements give 0 x 0 whatever their columns, and three bytes fail with badSize
    // because they do not fill whole uint16 elements. Going to logical normalises: the byte 2 is
    // stored as 1.
    run({
        {"typecast(single(1), 'uint8')",
         {sgl({1, 1}, {1}), to("uint8")},
         cast_to(1),
         int_is("uint8", {1, 4}, {0, 0, 128, 63})},
        {"typecast(uint8([0 0 128 63]), 'single')",
         {u8({1, 4}, {0, 0, 128, 63}), to("single")},
         cast_to(1),
         sgl_is({1, 1}, {1})},
        {"typecast(1, 'uint32')", {num(1), to("uint32")}, cast_to(1),
         int_is("uint32", {1, 2}, {0, 1072693248})},
        {"typecast(complex(1, 2), 'uint32')", {cplx(1, 2), to("uint32")}, cast_to(1),
         int_is("uint32", {1, 2}, {0, 1072693248})},
        {"typecast(int8(-1), 'uint8')", {int_scalar(ArrayClass::int8, -1), to("uint8")}, cast_to(1),
         int_is("uint8", {1, 1}, {255})},
        {"typecast(uint8([1; 2; 3; 4]), 'uint16')",
         {u8({4, 1}, {1, 2, 3, 4}), to("uint16")},
         cast_to(1),
         int_is("uint16", {2, 1}, {513, 1027})},
        {"typecast of a 2 x 2 is a column",
         {u8({2, 2}, {1, 2, 3, 4}), to("uint16")},
         cast_to(1),
         int_is("uint16", {2, 1}, {513, 1027})},
        {"typecast([], 'uint8')", {mat(0, 0, {}), to("uint8")}, cast_to(1), int_is("uint8", {0, 0}, {})},
        {"typecast of a 0 x 2", {empty_with_cols(2), to("uint8")}, cast_to(1),
         int_is("uint8", {0, 0}, {})},
        {"typecast(uint8([1 2 3]), 'uint16')", {u8({1, 3}, {1, 2, 3}), to("uint16")}, cast_to(1),
         fails_converted(err::badSize)},
        {"typecast(uint16(65535), 'char')", {int_scalar(ArrayClass::uint16, 65535), to("char")},
         cast_to(1), int_is("char", {1, 1}, {65535})},
        {"typecast(uint8([0 2]), 'logical')", {u8({1, 2}, {0, 2}), to("logical")}, cast_to(1),
         lgl_is({1, 2}, {0, 1})},
        {"typecast(1, 'double')", {num(1), to("double")}, cast_to(1), dbl({1, 1}, {1})},
    });
}

// Each element is reversed within its own width: uint16 0x0001 becomes 0x0100 = 256, int16 -2 is
// 0xFFFE and becomes 0xFEFF = -257, and uint32 1 becomes 2^24 = 16777216. One-byte elements cannot
// change. A complex operand yields a real result made from its real part.
TEST_F(TypeConversionTest, Swapbytes) {
    const double pi = 3.141592653589793;
    const double swapped_pi = swapped(pi);
    run({
        {"swapbytes(uint16(1))", {int_scalar(ArrayClass::uint16, 1)}, call(swapbytes),
         int_is("uint16", {1, 1}, {256})},
        {"swapbytes(int16(-2))", {int_scalar(ArrayClass::int16, -2)}, call(swapbytes),
         int_is("int16", {1, 1}, {-257})},
        {"swapbytes(uint32(1))", {int_scalar(ArrayClass::uint32, 1)}, call(swapbytes),
         int_is("uint32", {1, 1}, {16777216})},
        {"swapbytes(int8(-3))", {int_scalar(ArrayClass::int8, -3)}, call(swapbytes),
         int_is("int8", {1, 1}, {-3})},
        {"swapbytes(pi)", {num(pi)}, call(swapbytes), dbl({1, 1}, {swapped_pi})},
        {"swapbytes(complex(1, 2))", {cplx(1, 2)}, call(swapbytes),
         dbl({1, 1}, {swapped(1.0)})},
        {"swapbytes({1})", {scalar_list({1})}, call(swapbytes), fails(err::wrongType46)},
    });
}

TEST_F(TypeConversionTest, ClassNamesAndIsa) {
    // Asks for the class through the one-argument form of class_, which leaves the name on top of
    // the stack as a string. The string is built from the reported length, so nothing depends on a
    // terminator in the buffer.
    auto name_of = [&](const Builder& b) {
        b(ctx);
        EXPECT_EQ(class_(ctx, 1), 0);
        char text[40];
        int length = 0;
        EXPECT_EQ(pop_string_into(ctx, text, sizeof text, &length), 0);
        return std::string(text, static_cast<size_t>(length));
    };
    EXPECT_EQ(name_of(int_scalar(ArrayClass::int16, 1)), "int16");
    EXPECT_EQ(name_of(lgl({1})), "logical");
    EXPECT_EQ(name_of(cell_of({1, 2}, 1)), "cell");
    EXPECT_EQ(name_of(scalar_list({1})), "list");
    EXPECT_EQ(name_of(sgl({1, 1}, {1})), "single");
    EXPECT_EQ(name_of(dims3({2, 2, 2})), "double");
    EXPECT_EQ(name_of(str("a")), "char");
    EXPECT_EQ(name_of([](EngineContext* c) { push_test_list(c, 4); }), "???");

    // The value goes first and the class name on top of it, the order isa expects. The flag starts
    // as 2, so the lambda is true just when pop_bool has really written a 1.
    auto isa_of = [&](const Builder& b, const char* name) {
        b(ctx);
        str(name)(ctx);
        EXPECT_EQ(isa(ctx), 0);
        uint8_t flag = 2;
        EXPECT_EQ(pop_bool(ctx, &flag), 0);
        return flag == 1;
    };
    // isa accepts group names beside exact classes, and the groups agree with the class tests
    // above: char and logical belong to "integer" but not to "numeric". A plain list also counts
    // as a "cell", although class_ names it "list".
    EXPECT_TRUE(isa_of(scalar_list({1}), "cell"));
    EXPECT_TRUE(isa_of(str("a"), "integer"));
    EXPECT_TRUE(isa_of(lgl({1}), "integer"));
    EXPECT_FALSE(isa_of(str("a"), "numeric"));
    EXPECT_TRUE(isa_of(sgl({1, 1}, {1}), "float"));
    EXPECT_TRUE(isa_of(int_scalar(ArrayClass::uint8, 1), "uint8"));
    EXPECT_FALSE(isa_of(num(1), ""));
}

TEST_F(TypeConversionTest, ClassMakesObjectsWithLeadingParents) {
    // Leaves an object of the given class with the single field x on the stack, ready to serve as
    // a parent. A failed assertion inside returns from the lambda alone, not from the test.
    auto object_of = [&](const char* cls) {
        structure({{"x", 1}})(ctx);
        str(cls)(ctx);
        ASSERT_EQ(class_(ctx, 2), 0);
    };
    num(1)(ctx);
    str("A")(ctx);
    EXPECT_EQ(class_(ctx, 2), err::wrongType46) << "only a list-family value becomes an object";
    // The refused call leaves its operands in place, so they are taken off by hand: two
    // descriptors, and the three data units that the number and the one-letter string occupy.
    ctx->descriptor_top -= 2 * kDescriptorWords;
    ctx->data_used -= 3;

    // The order on the stack is the field structure, the class name, then the parents, and the
    // count of 4 covers them all.
    structure({{"y", 2}})(ctx);
    str("C")(ctx);
    object_of("P");
    object_of("Q");
    ASSERT_EQ(class_(ctx, 4), 0);
    // Each parent becomes a field named after its class, placed ahead of the object's own fields,
    // so y comes last although its structure was pushed first.
    EXPECT_EQ(names_of(ctx, 0), (std::vector<std::string>{"P", "Q", "y"}));
    int length = 0;
    // The comparison covers the first character of the name, since the string is built with a
    // count of 1.
    EXPECT_EQ(std::string(value_class_name(ctx, 0, &length), 1), "C");

    // Asks about a copy, so that the object stays on the stack for the next question and for the
    // refused call at the end. The answer is left for the caller to pop.
    auto isa_top = [&](const char* name) {
        ASSERT_EQ(copy_values(ctx, 0, 1), 0);
        str(name)(ctx);
        ASSERT_EQ(isa(ctx), 0);
    };
    isa_top("Q");
    uint8_t flag = 0;
    ASSERT_EQ(pop_bool(ctx, &flag), 0);
    EXPECT_EQ(flag, 1) << "a parent's class counts";
    // An object is not counted as a struct, although it was made from one. The flag still holds 1
    // from the previous question, so a 0 here must have been written by the pop.
    isa_top("struct");
    ASSERT_EQ(pop_bool(ctx, &flag), 0);
    EXPECT_EQ(flag, 0);

    // A second parent of a class already embedded is refused, nothing changed.
    str("D")(ctx);
    // The object of class C beneath "D" serves as the value of this call, and the copy makes P
    // appear twice among the parents. All four operands are captured first, to show that the
    // refusal leaves them as they were.
    object_of("P");
    copy_values(ctx, 0, 1);
    const auto before = top_values(ctx, 4);
    EXPECT_EQ(class_(ctx, 4), err::undefField);
    EXPECT_EQ(top_values(ctx, 4), before);
}

}  // namespace
}  // namespace mervato::testing
