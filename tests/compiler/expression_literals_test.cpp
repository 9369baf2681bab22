// Literals of the expression compiler: numbers, typed integers, strings and escapes, "@"
// forms (function references, anonymous functions, inline base64 data) and verbatim blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/support/expression_fixture.h"

namespace mervato::testing {
namespace {

// Lines without the nop words that align double literals.
std::vector<std::string> without_nops(std::vector<std::string> lines) {
    // The parameter is a copy, so the caller's listing keeps its nop lines.
    std::erase(lines, std::string("nop"));
    return lines;
}

// A source text with its expected listing. In the anonymous function test an empty list marks a
// row that the loop skips.
struct LiteralCase {
    const char* text;
    std::vector<std::string> lines;
};

// Whole numbers that fit 16 signed bits get the short form, whatever their notation: 1e3, 0x1F
// (31), 017 (octal, 8+7 = 15) and 0b101 (5). 65536 does not fit and becomes a double. A written
// fraction keeps 2.0 a double, although its value is whole. In "2.^x" the point belongs to the
// operator, so the 2 stays short. A number too large for a double becomes infinity without an
// error.
TEST(ExpressionLiterals, NumbersCompileToTheirShortestForm) {
    ExpressionEngine engine;
    engine.locals({"x"});
    // The typed rows show the wrap: 99999999999999999999 less five times 2^64 is
    // 7766279631452241919, and 70000 less 65536 is 4464. The form is chosen after the wrap, so
    // 0xFFFFFFFFint32 is -1 and takes the short one, while 0x80000000int32 needs the long one. The
    // listing prints operands as signed, hence -1 for the largest uint32, and int8 operands as
    // whole words, hence 300 and 511.
    const LiteralCase cases[] = {
        {"2", {"int16_real 2"}},
        {"0", {"constant_zero"}},
        {"1", {"constant_one"}},
        {"1i", {"i"}},
        {"3i", {"int16_imaginary 3"}},
        {"1e3", {"int16_real 1000"}},
        {"0x1F", {"int16_real 31"}},
        {"017", {"int16_real 15"}},
        {"0b101", {"int16_real 5"}},
        {"32767", {"int16_real 32767"}},
        {"2.0", {"double_real 2"}},
        {"1.5i", {"double_imaginary 1.5"}},
        {"65536", {"double_real 65536"}},
        {".5", {"double_real 0.5"}},
        {"1e-1", {"double_real 0.10000000000000001"}},
        {"2.5single", {"single_real 2.5"}},
        {"2isingle", {"single_imaginary 2"}},
        {"1e400", {"double_real inf"}},
        {"255uint8", {"uint8_literal 255"}},
        {"100000int32", {"int32_literal 100000"}},
        {"7int64", {"int64_short 7"}},
        {"40000uint32", {"uint32_literal 40000"}},
        {"0x7FFFFFFFFFFFFFFFint64", {"int64_literal 9223372036854775807"}},
        // Typed literals keep the low bits of their number, read as a 64-bit integer.
        {"99999999999999999999uint64", {"uint64_literal 7766279631452241919"}},
        {"300int8", {"int8_literal 300"}},
        {"0x01FFint8", {"int8_literal 511"}},
        {"70000uint16", {"uint16_literal 4464"}},
        {"65535int16", {"int16_class_literal -1"}},
        {"0xFFFFFFFFint32", {"int32_short -1"}},
        {"0x80000000int32", {"int32_literal -2147483648"}},
        {"0xFFFFFFFFuint32", {"uint32_literal -1"}},
        {"0xFFFFFFFFFFFFFFFFint64", {"int64_short -1"}},
        {"1./x", {"constant_one", "load_local 0", "rdivide"}},
        {"1.5.*x", {"double_real 1.5", "load_local 0", "times"}},
        {"2.^x", {"int16_real 2", "load_local 0", "power"}},
    };
    for (const LiteralCase& c : cases) {
        EXPECT_EQ(without_nops(engine.lines(c.text)), c.lines) << c.text;
    }
}

TEST(ExpressionLiterals, DecimalsAreTheNearestDoubles) {
    ExpressionEngine engine;
    for (const auto& [text, expected] :
         {std::pair{"0.1", 0.1}, std::pair{"0.3", 0.3}, std::pair{"123.456e-2", 1.23456},
          std::pair{"1.7976931348623157e308", 1.7976931348623157e308}}) {
        const ExpressionResult r = engine.compile(text);
        ASSERT_EQ(r.error, 0) << text;
        double value = 0;
        // The value fills the last four words. Counting from the end avoids depending on how many
        // nop words precede the opcode.
        const size_t at = r.words.size() - 4;
        std::memcpy(&value, r.words.data() + at, sizeof value);
        // The comparison is exact on purpose: a result one unit off in the last place must fail.
        // The last text is the largest finite double, where rounding up would give infinity.
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(ExpressionLiterals, DoubleOperandsLieOnEightByteBoundaries) {
    ExpressionEngine engine;
    alignas(8) uint64_t storage[16] = {};
    for (int shift = 0; shift < 4; ++shift) {
        // Words are two bytes, so shifts 0 to 3 cover each position a code start can have within
        // eight bytes. The storage has 64 words, enough for shift 3 plus the 40 words of capacity.
        auto* code = reinterpret_cast<CodeWord*>(storage) + shift;
        for (const char* text : {"2.0", "1.5i", "2.5single", "1+2.5"}) {
            std::memset(storage, 0xAB, sizeof storage);
            const ExpressionResult r = engine.compile_into(text, {}, code, 40);
            ASSERT_EQ(r.error, 0) << text;
            size_t at = 0;
            // The search steps by whole instructions, because an operand word could hold a number
            // from 15 to 18 by chance. These are the opcodes looked for here, those with an
            // aligned operand.
            while (at < r.words.size() && (r.words[at] < 15 || r.words[at] > 18))
                at += static_cast<size_t>(instruction_length(r.words.data() + at));
            ASSERT_LT(at, r.words.size()) << text;
            // The address is taken in the buffer compiled into, as r.words has an alignment of its
            // own. With shift 0, "2.0" needs three nop words so that the opcode is word 3 and the
            // operand starts at byte 8; with shift 3 it needs none.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(code + at + 1) % 8, 0u) << text << " " << shift;
        }
    }
}

TEST(ExpressionLiterals, TypedIntegerErrors) {
    ExpressionEngine engine;
    EXPECT_EQ(engine.compile("5int128").error, err::unsupportedIntSize);
    EXPECT_EQ(engine.compile("5int").error, err::unsupportedIntSize);
    // An integer suffix is not accepted after a fraction, and the error names only the first
    // letter of the suffix. An "int" with a missing or unknown size has its own code, as the two
    // lines above show.
    EXPECT_EQ(engine.compile("2.5int8").error, err::unrecognizedToken);
    EXPECT_EQ(engine.message(), "Unrecognized token 'i'");
    EXPECT_EQ(engine.compile("5abc").error, err::unrecognizedToken);
    EXPECT_EQ(engine.message(), "Unrecognized token 'a'");
}

TEST(ExpressionLiterals, StringsWithEscapes) {
    ExpressionEngine engine;
    const ExpressionResult tab = engine.compile("'a\\tb'");
    ASSERT_EQ(tab.error, 0);
    // Four words: the opcode, the length 3 and two words with two characters each. The length
    // leaves out the zero byte that fills the last word.
    ASSERT_EQ(tab.words.size(), 4u);
    EXPECT_EQ(tab.words[0], 32);
    EXPECT_EQ(tab.words[1], 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(tab.words.data() + 2);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{'a', 9, 'b', 0}));

    const LiteralCase cases[] = {
        {"'it''s'", {"string8 'it's'"}},          {"'\\x41\\101\\u0042'", {"string8 'AAB'"}},
        {"'\\\"\\'\\\\'", {"string8 '\"'\\'"}},   {"''", {"string8 ''"}},
        {"'\\u0100z'", {"string16 \"256 122\""}}, {"'\\777'", {"string16 \"511\""}},
    };
    for (const LiteralCase& c : cases) {
        EXPECT_EQ(engine.lines(c.text), c.lines) << c.text;
    }
    EXPECT_EQ(engine.compile("'\\q'").error, err::unknownEscape);
    EXPECT_EQ(engine.compile("'abc").error, err::unterminatedString);
    // A backslash as the last character has nothing to escape. It must end in the error for an
    // open string, not in a read past the text.
    EXPECT_EQ(engine.compile("'abc\\").error, err::unterminatedString);
}

TEST(ExpressionLiterals, WideStringsByOptionOrDecodedCharacters) {
    ExpressionEngine engine;
    // The option makes even plain letters wide. It is put back to 0 below, since otherwise the
    // narrow result expected for the first decoded string could not appear.
    engine.ctx->compiler_option = 1;
    EXPECT_EQ(engine.lines("'ab'"), (std::vector<std::string>{"string16 \"97 98\""}));
    engine.ctx->compiler_option = 0;
    // Two-byte sequences 0xC4 xx decode to 0x100 + xx; any other high byte to itself.
    engine.ctx->charset_decode = [](const uint8_t* text, uint16_t* out, int* position, int length) {
        // The hook reads at *position, stores one character and must move the position past the
        // bytes it used. The length test keeps it from reading a second byte beyond the end.
        if (text[*position] == 0xC4 && *position + 1 < length) {
            *out = static_cast<uint16_t>(0x100 + (text[*position + 1] & 0x3F));
            *position += 2;
        } else {
            *out = text[(*position)++];
        }
        return true;
    };
    EXPECT_EQ(engine.lines("'a\xE9'"), (std::vector<std::string>{"string8 'a\xE9'"}));
    // Bytes written before the wide character are widened too.
    EXPECT_EQ(engine.lines("'a\xC4\x81z'"), (std::vector<std::string>{"string16 \"97 257 122\""}));
}

TEST(ExpressionLiterals, LongLiteralsAreRefused) {
    ExpressionEngine engine;
    const std::string text = "'" + std::string(32768, 'a') + "'";
    // The limit is 32767 characters, the largest signed 16-bit number. The room of 40000 words is
    // far more than the roughly 16400 that such a string takes, so a refusal comes from the length
    // and not from a full buffer.
    EXPECT_EQ(engine.compile(text, {.capacity = 40000}).error, err::exprTooLarge);
    const std::string fits = "'" + std::string(32767, 'a') + "'";
    EXPECT_EQ(engine.compile(fits, {.capacity = 40000}).error, 0);
    // The body of an anonymous function is stored as a string and has the same limit; the "@()" in
    // front is not counted.
    const std::string body = "@()" + std::string(32768, '1');
    EXPECT_EQ(engine.compile(body, {.capacity = 40000}).error, err::exprTooLarge);
}

TEST(ExpressionLiterals, FunctionReferences) {
    ExpressionEngine engine;
    EXPECT_EQ(engine.lines("@sin"),
              (std::vector<std::string>{"string8 'sin'", "function_reference 0"}));
    // The library option goes into the operand of function_reference, which is 0 when none is
    // given.
    EXPECT_EQ(engine.lines("@sin", {.library = 3}),
              (std::vector<std::string>{"string8 'sin'", "function_reference 3"}));
    EXPECT_EQ(engine.compile("@").error, err::badFunRef);
    EXPECT_EQ(engine.compile("@1").error, err::badFunRef);
    EXPECT_EQ(engine.message(), "Bad function reference '1'");
}

TEST(ExpressionLiterals, AnonymousFunctionsCaptureTheirLocals) {
    ExpressionEngine engine;
    engine.locals({"y", "k", "x"});
    // The code pushes the body text, the parameter names and then a struct of captured variables
    // as name and value pairs. "struct 4" is therefore two variables, and the count of inline
    // covers body, parameters and struct. In the third row k is used twice but captured once, and
    // it comes before y because captures follow their first use, not their slots. The "true 0" for
    // a body of several values adds one to the count.
    const LiteralCase cases[] = {
        // x is a local too, but as a parameter it is not captured.
        {"@(x)x+k",
         {"string8 'x+k'", "string8 'x'", "string8 'k'", "load_local 1", "struct 2", "inline 3"}},
        {"@()1", {"string8 '1'", "struct 0", "inline 2"}},
        {"@(a,b)a*b+k*k+y",
         {"string8 'a*b+k*k+y'", "string8 'a'", "string8 'b'", "string8 'k'", "load_local 1",
          "string8 'y'", "load_local 0", "struct 4", "inline 4"}},
        // A call that may give several values as the whole body asks for them.
        {"@(a)size(a)", {"string8 'size(a)'", "string8 'a'", "struct 0", "true 0", "inline 4"}},
        {"@(a)sin(a)", {"string8 'sin(a)'", "string8 'a'", "struct 0", "inline 3"}},
        // Inside an argument list the body ends at the ",".
        {"f2(@(a)a+k,2)", {}},
    };
    const int32_t f2 = engine.user_row("f2");
    for (const LiteralCase& c : cases) {
        // The f2 row is not compared here, as its listing contains a row number known only at run
        // time. The check after the loop covers it.
        if (c.lines.empty()) continue;
        EXPECT_EQ(engine.lines(c.text), c.lines) << c.text;
    }
    EXPECT_EQ(engine.lines("f2(@(a)a+k,2)"),
              (std::vector<std::string>{"string8 'a+k'", "string8 'a'", "string8 'k'",
                                        "load_local 1", "struct 2", "inline 3", "int16_real 2",
                                        "call_function " + std::to_string(f2) + " 2 0"}));
    // Nested: the inner parameter a is a placeholder in the outer body; y is captured by both.
    EXPECT_EQ(engine.lines("@(a)@(b)a+b+y"),
              (std::vector<std::string>{"string8 '@(b)a+b+y'", "string8 'a'", "string8 'y'",
                                        "load_local 0", "struct 2", "inline 3"}));
    EXPECT_EQ(engine.compile("@(x").error, err::badAnonFun);
    // Unknown names in the body are calls of row 0, resolved when the text is compiled again.
    EXPECT_EQ(engine.lines("@(a)q(a)"),
              (std::vector<std::string>{"string8 'q(a)'", "string8 'a'", "struct 0", "true 0",
                                        "inline 4"}));
}

TEST(ExpressionLiterals, InlineBase64Data) {
    ExpressionEngine engine;
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
    };
    for (const auto& [data, decoded] : vectors) {
        const ExpressionResult r = engine.compile(std::string("@/base64") + data);
        ASSERT_EQ(r.error, 0) << data;
        const auto n = static_cast<uint16_t>(std::strlen(decoded));
        // Three header words come first, the opcode and a length of two words with the low one
        // first, then two bytes to a word, rounded up. "fooba" has 5 bytes and takes 3+3 words,
        // with a zero in the spare byte. Empty data is valid and leaves only the header.
        ASSERT_EQ(r.words.size(), 3u + (n + 1) / 2) << data;
        EXPECT_EQ(r.words[0], 34);
        EXPECT_EQ(r.words[1], n);
        EXPECT_EQ(r.words[2], 0);
        EXPECT_EQ(std::memcmp(r.words.data() + 3, decoded, n), 0) << data;
        if (n % 2) {
            EXPECT_EQ(reinterpret_cast<const char*>(r.words.data() + 3)[n], 0);
        }
    }
    // Spaces and line breaks within the data are skipped, so long data can be split over lines.
    EXPECT_EQ(engine.lines("@/base64Zm9v Ym\nFy"),
              (std::vector<std::string>{"binary_data 6: 66 6f 6f 62 61 72"}));
    EXPECT_EQ(engine.compile("@/base32Zm9v").error, err::badInlineDataType);
    EXPECT_EQ(engine.compile("@/").error, err::badInlineDataType);
    // An "=" may stand only at the end, and the padding must complete a group of four: a missing
    // one is refused like a surplus one.
    EXPECT_EQ(engine.compile("@/base64Zm9=v").error, err::badBase64Data);
    EXPECT_EQ(engine.compile("@/base64Zm9").error, err::badBase64Data);
    EXPECT_EQ(engine.compile("@/base64Zg===").error, err::badBase64Data);
}

TEST(ExpressionLiterals, VerbatimBlocks) {
    ExpressionEngine engine;
    std::strcpy(engine.ctx->verbatim_open, "<<");
    std::strcpy(engine.ctx->verbatim_close, ">>");
    EXPECT_EQ(engine.lines("<<a b>>"), (std::vector<std::string>{"string8 'a b'"}));
    // With the flag off, the block above is an ordinary string value. With it on, the text is
    // written out directly, so the expression leaves no value and value_count is 0.
    engine.ctx->verbatim_flag = 1;
    ExpressionResult r = engine.compile("<<hi>>");
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"write_text8 'hi'"}));
    EXPECT_EQ(r.value_count, 0);

    // A "?" row answering to "|f" takes the value after it and gives none.
    static const ExtensionEntry query_rows[] = {
        {nullptr, nullptr, 0, {'?', '\0', '|', 'f'}, 1, 1, 0, 0}, {}};
    ASSERT_EQ(install_extension_table(engine.ctx, query_rows, true), 0);
    // The text before "|f" is written first. Then the whole sum 1+2 is compiled as the argument,
    // not just the 1, and the row comes last.
    r = engine.compile("<<hi>>|f1+2");
    ASSERT_EQ(r.error, 0) << engine.message();
    EXPECT_EQ(r.lines, (std::vector<std::string>{"write_text8 'hi'", "constant_one", "int16_real 2",
                                                 "plus", "347 ? 1 0"}));
    EXPECT_EQ(r.value_count, 0);
    // Text after the closing marker that neither continues the expression nor answers to a row is
    // refused.
    EXPECT_EQ(engine.compile("<<hi>>x").error, err::unrecognizedToken);
}

}  // namespace
}  // namespace mervato::testing
