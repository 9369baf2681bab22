// The name table: sizing, ids given and chosen, names known by their first 28 bytes, the full
// table, lookups both ways, resizing, and the standard variables every reset puts first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"

namespace mervato {
namespace {

// A table over its own 8-byte aligned block, filled with a pattern beforehand.
struct Block {
    explicit Block(int32_t bytes) : words(size_t(bytes + 7) / 8, 0xA5A5A5A5A5A5A5A5u) {}
    MVNameTable* table() { return reinterpret_cast<MVNameTable*>(words.data()); }
    std::vector<uint64_t> words;
};

std::string stored(const char* name) { return std::string(name, strnlen(name, kNameBytes)); }

TEST(NameTable, InitSizesTheTableFromItsBlock) {
    Block small(255);
    const std::vector<uint64_t> before = small.words;
    EXPECT_EQ(name_table_init(small.table(), 255), mverr::tooSmallNameBuf);
    EXPECT_EQ(small.words, before);

    Block block(256);
    ASSERT_EQ(name_table_init(block.table(), 256), 0);
    EXPECT_EQ(block.table()->capacity, 7);
    EXPECT_EQ(block.table()->count, 0);
    EXPECT_EQ(name_table_used_bytes(block.table()), 8);
}

enum class Op { add, add_with_id, find, name, resize };

struct Step {
    Op op;
    const char* name;  // the name, or the expected name of Op::name
    int32_t length;    // 0: up to the NUL
    int32_t arg;       // the id of Op::add_with_id and Op::name, the size of Op::resize
    int status;
    int32_t id;        // id answered; the capacity after Op::resize
};

constexpr int32_t kTop = (1 << 30) - 1;
constexpr int32_t kBottom = -(1 << 30);

// 30 bytes; its twin differs only after the first 28.
const char kLong[] = "abcdefghijklmnopqrstuvwxyz0123";
const char kLongTwin[] = "abcdefghijklmnopqrstuvwxyz01XY";
// 27 bytes, and the same with one more byte (28: stored without a NUL).
const char k27[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
const char k28[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_!";

// One table of 8 entries taken through every operation in turn.
const Step kSteps[] = {
    {Op::add, "first", 0, 0, 0, 0},             // an empty table's first id is 0
    {Op::add_with_id, "_x", 0, 5, 0, 0},
    {Op::add, "alpha", 0, 0, 0, 6},             // 1 + the largest id present
    {Op::add, "alpha", 0, 0, mverr::varDuplicate, 6},
    {Op::add, "alphabet", 5, 0, mverr::varDuplicate, 6},  // the length bounds the name
    {Op::find, "alphabet", 5, 0, 0, 6},
    {Op::find, "alph", 0, 0, mverr::varNotFound, 0},
    {Op::add, kLong, 0, 0, 0, 7},
    {Op::add, kLongTwin, 0, 0, mverr::varDuplicate, 7},
    {Op::find, kLongTwin, 0, 0, 0, 7},
    {Op::find, kLongTwin, 28, 0, 0, 7},
    {Op::add, k27, 0, 0, 0, 8},
    {Op::add, k28, 0, 0, 0, 9},
    {Op::find, k27, 0, 0, 0, 8},
    {Op::find, k28, 0, 0, 0, 9},
    {Op::name, k28, 0, 9, 0, 0},
    {Op::add_with_id, "big", 0, kTop + 1, mverr::varDuplicate, 0},
    {Op::add_with_id, "small", 0, kBottom - 1, mverr::varDuplicate, 0},
    {Op::add_with_id, "other", 0, 5, mverr::varDuplicate, 0},    // id present
    {Op::add_with_id, "alpha", 0, 50, mverr::varDuplicate, 0},   // name present
    {Op::add_with_id, "top", 0, kTop, 0, 0},
    {Op::add_with_id, "bottom", 0, kBottom, 0, 0},
    {Op::add, "alpha", 0, 0, mverr::noMoreNameSlot, 0},        // full: present or not
    {Op::add, "gamma", 0, 0, mverr::noMoreNameSlot, 0},
    {Op::add_with_id, "gamma", 0, 60, mverr::noMoreNameSlot, 0},
    {Op::find, "absent", 0, 0, mverr::varNotFound, 0},
    {Op::find, "bottom", 0, 0, 0, kBottom},
    {Op::name, "_x", 0, 5, 0, 0},
    {Op::name, nullptr, 0, 99, mverr::varNotFound, 0},
    {Op::resize, nullptr, 0, 8 + 32 * 7 + 31, mverr::tooSmallNameBuf, 8},  // one short
    {Op::resize, nullptr, 0, 8 + 32 * 8, 0, 8},
    {Op::resize, nullptr, 0, 1000, 0, 31},
    {Op::add, "gamma", 0, 0, 0, kTop + 1},
    {Op::find, "first", 0, 0, 0, 0},
};

TEST(NameTable, OperationsInTurn) {
    Block block(1000);  // the table starts on its first 264 bytes and is resized to all
    MVNameTable* table = block.table();
    ASSERT_EQ(name_table_init(table, 8 + 32 * 8), 0);
    ASSERT_EQ(table->capacity, 8);
    int index = 0;
    for (const Step& s : kSteps) {
        SCOPED_TRACE(index++);
        int32_t id = -77;
        const char* name = nullptr;
        int32_t length = -1;
        switch (s.op) {
            case Op::add:
                EXPECT_EQ(name_table_add(table, s.name, s.length, &id), s.status);
                if (s.status != mverr::noMoreNameSlot) {
                    EXPECT_EQ(id, s.id);
                }
                break;
            case Op::add_with_id:
                EXPECT_EQ(name_table_add_with_id(table, s.arg, s.name, s.length), s.status);
                break;
            case Op::find:
                EXPECT_EQ(name_table_find(table, s.name, s.length, &id), s.status);
                if (s.status == 0) {
                    EXPECT_EQ(id, s.id);
                }
                break;
            case Op::name:
                EXPECT_EQ(name_table_name(table, s.arg, &name, &length), s.status);
                if (s.status == 0) {
                    EXPECT_EQ(stored(name), s.name);
                    EXPECT_EQ(length, int32_t(std::strlen(s.name)));
                }
                break;
            case Op::resize:
                EXPECT_EQ(name_table_resize(table, s.arg), s.status);
                EXPECT_EQ(table->capacity, s.id);
                break;
        }
        EXPECT_EQ(name_table_used_bytes(table), 8 + 32 * table->count);
    }
    EXPECT_EQ(table->count, 9);
}

TEST(NameTable, ChosenIdsFollowTheLargestEvenWhenAllAreNegative) {
    Block block(256);
    MVNameTable* table = block.table();
    ASSERT_EQ(name_table_init(table, 256), 0);
    ASSERT_EQ(name_table_add_with_id(table, -10, "a", 0), 0);
    ASSERT_EQ(name_table_add_with_id(table, -20, "b", 0), 0);
    int32_t id = 0;
    EXPECT_EQ(name_table_add(table, "c", 0, &id), 0);
    EXPECT_EQ(id, -9);
}

TEST(StandardVariables, FillTheNameTableWithTheirOwnIds) {
    Block block(2048);
    MVNameTable* table = block.table();
    ASSERT_EQ(name_table_init(table, 2048), 0);
    ASSERT_EQ(name_table_add_standard_variables(table), 0);
    EXPECT_EQ(table->count, kStandardVariableRows);
    EXPECT_EQ(kStandardVariableRows, 47);
    EXPECT_EQ(standard_variable_table()[47].id, -1);

    struct Case {
        const char* name;
        int32_t id;
    };
    const Case cases[] = {{"_z", 2},         {"_x", 5},       {"_p0", 17},    {"_param", 31},
                          {"_xdatatype", 38}, {"_idleamount", 42}, {"_pl", 100}, {"_3d", 102},
                          {"_help", 105}};
    for (const Case& c : cases) {
        int32_t id = -1;
        EXPECT_EQ(name_table_find(table, c.name, 0, &id), 0) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    EXPECT_EQ(int32_t(StandardVariableId::idleamount), 42);
    EXPECT_EQ(int32_t(StandardVariableId::help), 105);

    int32_t id = 0;
    EXPECT_EQ(name_table_add(table, "speed", 0, &id), 0);
    EXPECT_EQ(id, 106);
}

TEST(StandardVariables, TooSmallATableAnswersTheFirstError) {
    Block block(256);
    MVNameTable* table = block.table();
    ASSERT_EQ(name_table_init(table, 256), 0);
    EXPECT_EQ(name_table_add_standard_variables(table), mverr::noMoreNameSlot);
    EXPECT_EQ(table->count, 7);
}

}  // namespace
}  // namespace mervato
