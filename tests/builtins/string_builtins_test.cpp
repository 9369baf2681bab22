// The string built-ins: character classes, case, comparison, search, replacement, tokens and
// trimming, each result checked whole; strrep against a full DataStack.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// The letter picks the class: 'l' for isletter, 'd' for isdigit and 's' for isspace.
Call klass(char letter) {
    return [letter](EngineContext* c) { return isletter(c, letter); };
}
Call case_of(char letter) {
    return [letter](EngineContext* c) { return upper(c, letter); };
}
// Flag 0 compares exactly, flag 1 ignores the case of letters. With nargin 3 the row also pushes
// the number of characters to compare.
Call compare(int flag, int nargin) {
    return [=](EngineContext* c) { return strcmp(c, flag, nargin); };
}
Call match(int nargin) {
    return [nargin](EngineContext* c) { return strmatch(c, nargin); };
}
// Flag 0 trims the end only, flag 1 both ends.
Call trim(int flag) {
    return [flag](EngineContext* c) { return deblank(c, flag); };
}
// Asks for the token alone; the remainder has a test of its own below.
Call token(int nargin) {
    return [nargin](EngineContext* c) { return strtok(c, nargin, 1); };
}
// Pushes characters by code, row by row, for shapes and units that str is not used for. The copy
// writes all of chars without a bounds check, so their number must equal the product of dims.
Builder codes(Dims dims, std::vector<uint16_t> chars) {
    return [=](EngineContext* c) {
        uint16_t* out = nullptr;
        ASSERT_EQ(push_char_array(c, static_cast<int>(dims.size()), dims.data(), &out), 0);
        std::copy(chars.begin(), chars.end(), out);
    };
}
// Pushes the strings in order, then make_list folds that many values from the stack into one list.
Builder strings(std::vector<std::string> items) {
    return [=](EngineContext* c) {
        for (const std::string& s : items)
            str(s)(c);
        ASSERT_EQ(make_list(c, static_cast<int>(items.size()), false, nullptr, 0), 0);
    };
}
Expect yes() {
    return lgl_is({1, 1}, {1});
}
Expect no() {
    return lgl_is({1, 1}, {0});
}
Expect empty_string() {
    return int_is("char", {0, 0}, {});
}

using StringBuiltinTest = OperatorTest;

// isspace accepts 9, 10, 13 and 32 but not 11, and the result keeps the shape of the text. Case
// changes touch a to z and A to Z alone: 0xE9 stays as it is, and so do the characters directly
// beside the letter ranges, which would expose a bound that is off by one.
TEST_F(StringBuiltinTest, CharacterClassesAndCase) {
    run({
        {"isletter('a1 ')", {str("a1 ")}, klass('l'), lgl_is({1, 3}, {1, 0, 0})},
        {"isletter of 0x0141, 0x00E9 and '@'",
         {codes({1, 3}, {0x0141, 0x00E9, '@'})},
         klass('l'),
         lgl_is({1, 3}, {1, 0, 0})},
        {"isdigit('a9')", {str("a9")}, klass('d'), lgl_is({1, 2}, {0, 1})},
        {"isspace(['a' 9 10 13 32 11])",
         {codes({1, 6}, {'a', 9, 10, 13, 32, 11})},
         klass('s'),
         lgl_is({1, 6}, {0, 1, 1, 1, 1, 0})},
        {"isletter of a 2 x 2 char",
         {codes({2, 2}, {'a', '1', 'B', ' '})},
         klass('l'),
         lgl_is({2, 2}, {1, 0, 1, 0})},
        {"isletter('')", {str("")}, klass('l'), lgl_is({0, 0}, {})},
        {"isletter(65)", {num(65)}, klass('l'), fails(err::wrongType46)},
        {"upper('a\\xe9' '1')",
         {codes({1, 3}, {'a', 0xE9, '1'})},
         case_of('u'),
         int_is("char", {1, 3}, {'A', 0xE9, '1'})},
        {"lower('ABz')", {str("ABz")}, case_of('l'), chars_is("abz")},
        {"upper of the letters' neighbours", {str("`az{@AZ[")}, case_of('u'), chars_is("`AZ{@AZ[")},
        {"upper(65)", {num(65)}, case_of('u'), fails(err::wrongType46)},
    });
}

// A count n compares the first n characters and needs both strings to have them: 'ab' and 'abc'
// differ at n = 3, while 'abcx' and 'abc' agree, and n = 0 makes any pair here equal. '[' and '{'
// differ by 0x20 just as 'A' and 'a' do, so folding must be limited to letters. Shape is ignored.
TEST_F(StringBuiltinTest, Compare) {
    run({
        {"strcmp('abc', 'abc')", {str("abc"), str("abc")}, compare(0, 2), yes()},
        {"strcmp('abc', 'abd')", {str("abc"), str("abd")}, compare(0, 2), no()},
        {"strcmp('ab', 'abc')", {str("ab"), str("abc")}, compare(0, 2), no()},
        {"strcmp('abc', 'abd', 2)", {str("abc"), str("abd"), num(2)}, compare(0, 3), yes()},
        {"strcmp('ab', 'abc', 3)", {str("ab"), str("abc"), num(3)}, compare(0, 3), no()},
        {"strcmp('abcx', 'abc', 3)", {str("abcx"), str("abc"), num(3)}, compare(0, 3), yes()},
        {"strcmp('abc', 'abcx', 3)", {str("abc"), str("abcx"), num(3)}, compare(0, 3), yes()},
        {"strcmp('x', 'y', 0)", {str("x"), str("y"), num(0)}, compare(0, 3), yes()},
        {"strcmp('ab', 'ab', 2.5)",
         {str("ab"), str("ab"), num(2.5)},
         compare(0, 3),
         fails(err::wrongType46)},
        {"strcmp('ab', 'ab', [1 2])",
         {str("ab"), str("ab"), row({1, 2})},
         compare(0, 3),
         fails(err::badArg)},
        {"strcmp('a', 1)", {str("a"), num(1)}, compare(0, 2), fails(err::wrongType46)},
        {"strcmpi('ABC', 'abc')", {str("ABC"), str("abc")}, compare(1, 2), yes()},
        {"strcmpi('[', '{')", {str("["), str("{")}, compare(1, 2), no()},
        {"strcmp of a 1 x 2 and a 2 x 1",
         {str("ab"), codes({2, 1}, {'a', 'b'})},
         compare(0, 2),
         yes()},
    });
}

// strfind reports overlapping matches, so 'aa' is found in 'aaa' at 1 and 2. strrep resumes after
// the match it replaced: the first 'aa' becomes 'b' and the remaining 'a' is kept, giving 'ba'. An
// empty pattern finds nothing and replaces nothing.
TEST_F(StringBuiltinTest, FindAndReplace) {
    const Call find = [](EngineContext* c) { return strfind(c); };
    const Call rep = [](EngineContext* c) { return strrep(c); };
    run({
        {"strfind('abcabc', 'bc')", {str("abcabc"), str("bc")}, find, dbl({1, 2}, {2, 5})},
        {"strfind('aaa', 'aa')", {str("aaa"), str("aa")}, find, dbl({1, 2}, {1, 2})},
        {"strfind('abc', 'x')", {str("abc"), str("x")}, find, dbl({0, 0}, {})},
        {"strfind('', 'a')", {str(""), str("a")}, find, dbl({0, 0}, {})},
        {"strfind('a', '')", {str("a"), str("")}, find, dbl({0, 0}, {})},
        {"strfind('a', 'abc')", {str("a"), str("abc")}, find, dbl({0, 0}, {})},
        {"strfind('ab', 1)", {str("ab"), num(1)}, find, fails(err::wrongType46)},
        {"strrep('aaa', 'aa', 'b')", {str("aaa"), str("aa"), str("b")}, rep, chars_is("ba")},
        {"strrep('abc', '', 'x')", {str("abc"), str(""), str("x")}, rep, chars_is("abc")},
        {"strrep('abc', 'b', '')", {str("abc"), str("b"), str("")}, rep, chars_is("ac")},
        {"strrep('abab', 'ab', 'xyz')",
         {str("abab"), str("ab"), str("xyz")},
         rep,
         chars_is("xyzxyz")},
        {"strrep('ab', 'ab', '')", {str("ab"), str("ab"), str("")}, rep, empty_string()},
        {"strrep('ab', 'b', 1)", {str("ab"), str("b"), num(1)}, rep, fails(err::wrongType46)},
    });
}

// The result would need 64 * 400 = 25600 characters of two bytes, 51200 bytes or 6400 units of
// eight bytes.
TEST_F(StringBuiltinTest, StrrepLargerThanTheFreeRoomFails) {
    str(std::string(64, 'a'))(ctx);
    str("a")(ctx);
    str(std::string(400, 'b'))(ctx);
    // Leave room for a little more than the arguments: 64 replacements of 400 cannot fit.
    const int32_t saved = ctx->data_capacity;
    // Lowering the capacity forces the overflow without filling the stack. The three arguments
    // must survive the failure unchanged, which the snapshot checks, and the old limit is put back
    // at the end.
    ctx->data_capacity = ctx->data_used + 2000;
    const auto before = top_values(ctx, 3);
    EXPECT_EQ(strrep(ctx), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 3), before);
    ctx->data_capacity = saved;
}

// The result is the first matching row or list item, counted from 1, or 0 when none matches. By
// default the text has to be a prefix, so 'xab' does not match 'ab' and 'ab' does not match the
// longer 'abc'. Under 'exact' the lengths must agree too, and padding counts: 'ab ' is no match.
// An empty option means prefix matching.
TEST_F(StringBuiltinTest, Strmatch) {
    run({
        {"strmatch('ab', ['abc'; 'xab'])",
         {str("ab"), codes({2, 3}, {'a', 'b', 'c', 'x', 'a', 'b'})},
         match(2),
         dbl({1, 1}, {1})},
        {"strmatch('ab', ['xab'; 'abc'])",
         {str("ab"), codes({2, 3}, {'x', 'a', 'b', 'a', 'b', 'c'})},
         match(2),
         dbl({1, 1}, {2})},
        {"strmatch('ab', {'x', 'ab'}, 'exact')",
         {str("ab"), strings({"x", "ab"}), str("exact")},
         match(3),
         dbl({1, 1}, {2})},
        {"strmatch('ab', ['abc'; 'abd'], 'exact')",
         {str("ab"), codes({2, 3}, {'a', 'b', 'c', 'a', 'b', 'd'}), str("exact")},
         match(3),
         dbl({1, 1}, {0})},
        {"strmatch('ab', ['ab '; 'abc'], 'exact')",
         {str("ab"), codes({2, 3}, {'a', 'b', ' ', 'a', 'b', 'c'}), str("e")},
         match(3),
         dbl({1, 1}, {0})},
        {"strmatch('ab', {'abc', 'ab'}, '')",
         {str("ab"), strings({"abc", "ab"}), str("")},
         match(3),
         dbl({1, 1}, {1})},
        {"strmatch('abc', 'ab')", {str("abc"), str("ab")}, match(2), dbl({1, 1}, {0})},
        {"strmatch('ab', 'x', 'z')", {str("ab"), str("x"), str("z")}, match(3),
         fails(err::unknownOpt)},
        {"strmatch of a cell array", {str("ab"), cell_of({1, 2}, 1)}, match(2),
         fails(err::wrongType46)},
        {"strmatch('ab', {'x', 1})",
         {str("ab"),
          [](EngineContext* c) {
              // Built by hand because the strings helper cannot hold a number. The first item,
              // 'x', does not match, so the search has to reach the number.
              str("x")(c);
              push_real(c, 1);
              make_list(c, 2, false, nullptr, 0);
          }},
         match(2),
         fails(err::wrongType)},
        {"strmatch(1, 'a')", {num(1), str("a")}, match(2), fails(err::wrongType46)},
    });
}

// Leading delimiters are skipped before the token. Given delimiters replace the default ones, so
// 'a b' with 'x' is a single token. Trimming also removes NUL, tab and carriage return. A matrix
// is trimmed as one run of characters, row by row: 'ab ' over 'cd ' loses just its last blank and
// becomes the row 'ab cd'.
TEST_F(StringBuiltinTest, TokensAndTrims) {
    run({
        {"strtok('  hello world')", {str("  hello world")}, token(1), chars_is("hello")},
        {"strtok('   ')", {str("   ")}, token(1), empty_string()},
        {"strtok('a,b', ',')", {str("a,b"), str(",")}, token(2), chars_is("a")},
        {"strtok('a b', 'x')", {str("a b"), str("x")}, token(2), chars_is("a b")},
        {"strtok(1)", {num(1)}, token(1), fails(err::wrongType46)},
        {"deblank('ab  ')", {str("ab  ")}, trim(0), chars_is("ab")},
        {"strtrim(' ab ')", {str(" ab ")}, trim(1), chars_is("ab")},
        {"deblank(' ab ')", {str(" ab ")}, trim(0), chars_is(" ab")},
        {"deblank('   ')", {str("   ")}, trim(0), empty_string()},
        {"deblank('ab' NUL NUL)", {codes({1, 4}, {'a', 'b', 0, 0})}, trim(0), chars_is("ab")},
        {"strtrim(char([9 97 13]))", {codes({1, 3}, {9, 'a', 13})}, trim(1), chars_is("a")},
        {"deblank(['ab '; 'cd '])",
         {codes({2, 3}, {'a', 'b', ' ', 'c', 'd', ' '})},
         trim(0),
         chars_is("ab cd")},
        {"deblank(1)", {num(1)}, trim(0), fails(err::wrongType46)},
    });
}

// The remainder begins with the delimiter that ended the token, hence ' world' with its blank.
// Text made up of delimiters gives an empty token and is returned whole as the remainder. A null
// delimiters field means that strtok gets one argument.
TEST_F(StringBuiltinTest, StrtokRemainderLiesBeneathTheToken) {
    const struct {
        const char *text, *delimiters, *token, *rest;
    } cases[] = {
        {"  hello world", nullptr, "hello", " world"},
        {"   ", nullptr, "", "   "},
        {"a,b", ",", "a", ",b"},
        {"a b", "x", "a b", ""},
        {"", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int32_t top = ctx->descriptor_top;
        str(c.text)(ctx);
        if (c.delimiters) str(c.delimiters)(ctx);
        ASSERT_EQ(strtok(ctx, c.delimiters ? 2 : 1, 2), 0);
        ASSERT_EQ(ctx->descriptor_top, top + 2 * kDescriptorWords);
        char text[32];
        int length = 0;
        // Popping takes the token first and then uncovers the remainder. The strings are built
        // from the returned length, so they do not depend on a terminator.
        ASSERT_EQ(pop_string_into(ctx, text, sizeof text, &length), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.token);
        ASSERT_EQ(pop_string_into(ctx, text, sizeof text, &length), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.rest);
    }
}

// The last argument selects what ends the span: with false the first unit outside the set, with
// true the first unit inside it. In ' ', ' ', 'a' the first stops at index 2; from 'a' on, the
// second stops at 0x141, index 1 counted from the shifted start.
TEST(SpanInSet, FirstNonMemberOrFirstMember) {
    const uint16_t text[] = {' ', ' ', 'a', 0x141, ' '};
    const uint16_t set[] = {' ', 0x141};
    EXPECT_EQ(span_in_set(text, 5, set, 2, false), 2);
    EXPECT_EQ(span_in_set(text + 2, 3, set, 2, true), 1);
    EXPECT_EQ(span_in_set(text, 2, set, 1, false), 2) << "all members: the length";
    EXPECT_EQ(span_in_set(text + 2, 1, set, 2, true), 1) << "no member: the length";
}

}  // namespace
}  // namespace mervato::testing
