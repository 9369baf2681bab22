// The core built-in table, ArgSpec decoding, opcode names, the operator table and the
// reserved keywords, without extension tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace mervato {
namespace {

// Every row takes exactly 24 bytes. A field that changes this size stops the build here instead of
// shifting the table unnoticed.
static_assert(sizeof(CoreBuiltinEntry) == 24);
static_assert(sizeof(OperatorEntry) == 24);

// A plain scan in table order that returns a pointer to the table's own row, or null when no row
// has the name. Callers must check for null before they read the row.
const CoreBuiltinEntry* core_row(const char* name) {
    for (const CoreBuiltinEntry& row : core_builtin_table()) {
        if (std::strcmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

TEST(CoreBuiltinTable, RowsNamesAndSynonyms) {
    const std::span<const CoreBuiltinEntry> table = core_builtin_table();
    // 268 named rows at indexes 0 to 267, and the end row at 268. The size is asserted because the
    // fixed indexes below would otherwise read outside the span.
    ASSERT_EQ(table.size(), 269u);
    const CoreBuiltinEntry& end = table[268];
    EXPECT_EQ(end.opcode, 0xFFFFu);
    EXPECT_EQ(end.inputs, 0u);
    EXPECT_EQ(end.outputs, 0u);
    EXPECT_EQ(end.name[0], '\0');

    std::set<std::string> names;
    // Names with the same opcode gather here in table order, so the first name of each group is
    // the one that stands first in the table.
    std::map<uint32_t, std::vector<std::string>> by_opcode;
    for (int i = 0; i < 268; ++i) {
        const CoreBuiltinEntry& row = table[i];
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(is_core_end_row(row));
        // strnlen stops at the end of the field, so a name without a terminator gives a failure
        // and not a read past the row.
        EXPECT_LE(strnlen(row.name, sizeof row.name), 11u);
        // Opcodes from 347 upwards belong to extensions, so no core row may use one.
        EXPECT_LT(row.opcode, 347u);
        EXPECT_TRUE(names.insert(row.name).second);
        by_opcode[row.opcode].push_back(row.name);
    }
    // Three opcodes have two names each, hence 268 - 3 = 265 different ones.
    EXPECT_EQ(by_opcode.size(), 265u);
    std::vector<std::vector<std::string>> synonyms;
    // The map runs by ascending opcode, which fixes the order of the groups compared below: i is
    // 3, inf is 6 and nan is 7.
    for (const auto& [opcode, rows] : by_opcode) {
        if (rows.size() > 1) synonyms.push_back(rows);
    }
    EXPECT_EQ(synonyms,
              (std::vector<std::vector<std::string>>{{"i", "j"}, {"inf", "Inf"}, {"nan", "NaN"}}));
    EXPECT_STREQ(table[0].name, "abs");
    EXPECT_STREQ(table[267].name, "zeros");
}

// The flag input picks the column of the row to compare and also tells the decoder which of the
// two it is given.
struct SpecCase {
    const char* name;
    bool input;
    uint32_t spec;
    ArgLimits limits;
};

TEST(CoreBuiltinTable, ArgSpecDecoding) {
    constexpr int32_t kNone = kArgCountUnlimited;
    // The low 7 bits hold the minimum and the next 7 the maximum, where 127 means unlimited. Bit
    // 15 marks a variable count; without it the maximum equals the minimum. Bit 14 marks named
    // arguments. For filter, 0x8283 has 3 in the low bits, 0x283 >> 7 = 5 above them and bit 15
    // set, so it takes 3 to 5 arguments.
    const SpecCase cases[] = {
        {"abs", true, 0x0001, {1, 1, false, false}},
        {"cell", true, 0x8801, {1, 16, true, false}},
        {"clear", true, 0xBF80, {0, kNone, true, false}},
        {"disp", true, 0xFF80, {0, kNone, true, true}},
        {"struct", true, 0xFF80, {0, kNone, true, true}},
        {"filter", true, 0x8283, {3, 5, true, false}},
        {"reshape", true, 0x8881, {1, 17, true, false}},
        {"assert", true, 0xBF81, {1, kNone, true, false}},
        {"assert", false, 0x0000, {0, 0, false, false}},
        {"find", false, 0x8181, {1, 3, true, false}},
        // rat's output spec carries bit 14, which means nothing for results.
        {"rat", false, 0xFF80, {0, kNone, true, false}},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CoreBuiltinEntry* row = core_row(c.name);
        // The row is dereferenced next, so a missing name has to end the test.
        ASSERT_NE(row, nullptr);
        const uint32_t spec = c.input ? row->inputs : row->outputs;
        EXPECT_EQ(spec, c.spec);
        const ArgLimits got = decode_arg_spec(spec, c.input);
        EXPECT_EQ(got.min, c.limits.min);
        EXPECT_EQ(got.max, c.limits.max);
        EXPECT_EQ(got.variable, c.limits.variable);
        EXPECT_EQ(got.named, c.limits.named);
    }
}

// An empty name means that the opcode has none, or that it lies outside the core range 0 to 346.
struct NameCase {
    int32_t opcode;
    bool symbolic;
    const char* name;
};

TEST(OpcodeName, CoreNamesAndOperatorTexts) {
    // With symbolic set, an operator's text replaces its function name, and opcodes without such a
    // text keep the name, as 7 and 128 do. Unary and binary forms are separate opcodes with one
    // text: 123 and 244 both give "-". An opcode with several names gives the first in the table,
    // so 6 is "inf" and not "Inf".
    const NameCase cases[] = {
        {6, false, "inf"}, {3, false, "i"},        {7, true, "nan"}, {243, false, "plus"},
        {243, true, "+"},  {65, false, "vertcat"}, {65, true, ";"},  {87, true, ":"},
        {123, true, "-"},  {244, true, "-"},       {122, true, "+"}, {131, true, "'"},
        {248, true, ".*"}, {264, true, "==="},     {274, true, "~"}, {128, true, "abs"},
        {346, false, ""},  {92, true, ""},         {0, false, ""},   {-1, false, ""},
        {347, false, ""},  {40000, true, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.opcode);
        char name[32];
        // The filler is not zero, so any byte that the call leaves unwritten shows up in the loop
        // below.
        std::memset(name, 0x5A, sizeof name);
        opcode_name(nullptr, c.opcode, c.symbolic, name);
        const size_t length = std::strlen(c.name);
        EXPECT_EQ(std::string(name, length), c.name);
        for (size_t i = length; i < sizeof name; ++i)
            EXPECT_EQ(name[i], '\0') << i;
    }
}

TEST(BuiltinNameByIndex, CoreNames) {
    const char* section = nullptr;
    int32_t safe = 0;
    EXPECT_STREQ(builtin_name_by_index(nullptr, 0, &section, &safe), "abs");
    EXPECT_STREQ(section, "VRK");
    EXPECT_EQ(safe, 1);
    // Both results are reset, or the values of the first call could pass for those of the second.
    section = nullptr;
    safe = 0;
    EXPECT_STREQ(builtin_name_by_index(nullptr, 267, &section, &safe), "zeros");
    EXPECT_STREQ(section, "VRK");
    EXPECT_EQ(safe, 1);
    // Either result pointer may be null when the caller needs only the name.
    EXPECT_STREQ(builtin_name_by_index(nullptr, 100, nullptr, nullptr), "inv");
    EXPECT_EQ(builtin_name_by_index(nullptr, -1, nullptr, nullptr), nullptr);
}

// The kinds are 1 for prefix, 2 for binary, 3 for postfix and 4 for short-circuit operators. A
// null name stands for an operator without a function, such as "?" or "||".
struct OperatorCase {
    int32_t index;
    const char* text;
    const char* name;
    int32_t kind, precedence;
};

TEST(OperatorByIndex, RowsAndEnd) {
    const OperatorCase cases[] = {
        {0, ";", "vertcat", 2, 8},  {3, "?", nullptr, 4, 12},       {4, "||", nullptr, 4, 13},
        {12, "===", "same", 2, 19}, {20, "\\", "mldivide", 2, 21},  {26, "~", "not", 1, 18},
        {27, "-", "uminus", 1, 22}, {29, "'", "ctranspose", 3, 24}, {30, ".'", "transpose", 3, 24},
    };
    for (const OperatorCase& c : cases) {
        SCOPED_TRACE(c.index);
        // The start values match no expected result, so each output must really be written, the
        // null name included. EXPECT_STREQ takes two null pointers as equal.
        const char* name = "unset";
        int32_t kind = -9, precedence = -9;
        EXPECT_STREQ(operator_by_index(nullptr, c.index, &name, &kind, &precedence), c.text);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(precedence, c.precedence);
    }
    EXPECT_STREQ(operator_by_index(nullptr, 16, nullptr, nullptr, nullptr), "+");
    // Index 31 is the end row, which is reported as null, so a caller can count up from 0 until it
    // gets null.
    EXPECT_EQ(operator_by_index(nullptr, 31, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(operator_by_index(nullptr, -1, nullptr, nullptr, nullptr), nullptr);
}

TEST(OperatorTable, LongerTextsPrecedeTheirPrefixes) {
    // The first row whose text matches wins, so no text may follow a prefix of itself with the
    // same kind of use (binary and short-circuit rows compete, as do prefix rows).
    const std::span<const OperatorEntry> table = operator_table();
    ASSERT_EQ(table.size(), 32u);
    EXPECT_EQ(table[31].kind, OperatorKind::end);
    // Splits the rows into two groups that are checked apart. Binary "-" and unary "-" may
    // therefore stand in any order.
    auto infix = [](OperatorKind k) {
        return k == OperatorKind::binary || k == OperatorKind::short_circuit;
    };
    for (size_t i = 0; i < 31; ++i) {
        for (size_t j = i + 1; j < 31; ++j) {
            const std::string earlier = table[i].text, later = table[j].text;
            if (infix(table[i].kind) != infix(table[j].kind)) continue;
            // If "|" stood before "||", the shorter text would match first and the longer one
            // could never be found. The size test lets equal texts through.
            EXPECT_FALSE(later.size() > earlier.size() && later.starts_with(earlier))
                << later << " after " << earlier;
        }
    }
}

TEST(ReservedKeywords, WalkByIdentity) {
    const std::vector<std::string> expected{
        "break",       "case",   "catch",      "classdef",
        "continue",    "else",   "elseif",     "end",
        "endfunction", "for",    "function",   "global",
        "goto",        "if",     "include",    "includeifexists",
        "otherwise",   "parfor", "persistent", "private",
        "public",      "repeat", "return",     "spmd",
        "switch",      "try",    "until",      "use",
        "useifexists", "while",  "_pragma"};
    std::vector<std::string> walked;
    const char* for_keyword = nullptr;
    // Null starts the walk, each keyword returned is the key to the next one, and null ends it.
    for (const char* k = next_reserved_keyword(nullptr); k; k = next_reserved_keyword(k)) {
        walked.emplace_back(k);
        // Keeps the list's own pointer, since the lookup below works by address and not by
        // spelling.
        if (walked.back() == "for") for_keyword = k;
        // Stops the test if the walk ever runs in a circle; the list has 31 keywords.
        ASSERT_LE(walked.size(), 31u);
    }
    EXPECT_EQ(walked, expected);
    ASSERT_NE(for_keyword, nullptr);
    EXPECT_STREQ(next_reserved_keyword(for_keyword), "function");
    // The same letters at another address are not a member of the list, so the answer is null,
    // just as at the end of the walk.
    char copy[] = "for";
    EXPECT_EQ(next_reserved_keyword(copy), nullptr);
}

}  // namespace
}  // namespace mervato
