// Variable history: block layout, sets and variables, undo levels with shared reference-counted
// values, storing under memory pressure, the first-fit heap with its compaction, growth, and a
// randomised run of every level operation checked against the heap invariant.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "mv/mv.h"
#include "mv/support/history_fixture.h"

namespace mervato {
namespace {

using testing::History;
using history_detail::row;

// Drives the history_* functions on one block of memory that holds the sets of variables at its
// front and a heap of their values at its end. A set begins with five words, among them its
// length, key, level count and current level; two words per variable follow, and
// history_reset_levels adds 16 rows of one reason and one reference per variable. References lead
// to counted heap blocks, which a pushed level shares with the level before it until a store gives
// it a value of its own. The tests compare raw set words, reference counts and free units as well
// as the values read back.
TEST(VariableHistory, InitLaysOutTheBlock) {
    std::vector<uint64_t> words(1024);
    VariableHistory* h = nullptr;
    // 8191 bytes is one short of the smallest block accepted; the 8192 bytes checked below are
    // just enough.
    EXPECT_EQ(history_init(&h, words.data(), 8191), mverr::tooSmallUndoBuf);
    History history;
    h = history.h;
    EXPECT_EQ(static_cast<void*>(h), static_cast<void*>(history.words.data()));
    EXPECT_EQ(h->size, 8192);
    EXPECT_EQ(h->levels_per_set, 16);
    // The sets get (8192 - 36) / 32 = 254 words of 4 bytes, rounded down. The heap gets (8192 - 4
    // x 254 - 36) / 8 = 892 units of 8 bytes and ends where the block ends, so it starts at unit
    // 1024 - 892 = 132.
    EXPECT_EQ(h->capacity, 254);
    EXPECT_EQ(h->set_count, 0);
    EXPECT_EQ(h->heap_size, 892);
    EXPECT_EQ(h->heap_start, 132);
    EXPECT_EQ(h->compacted, 1);
    const HistoryValueHeader* block = history_detail::value_header(h, 0);
    EXPECT_EQ(block->count, 0);
    // The heap begins as a single free block: 892 units less the one its header takes.
    EXPECT_EQ(block->length, 891);
}

TEST(VariableHistory, SetsAreAddedRemovedAndRenamed) {
    History history(16384);
    ASSERT_EQ(history_add_set(history.h, 4), 0);
    EXPECT_EQ(std::vector<int32_t>(history.set(4), history.set(4) + 5),
              (std::vector<int32_t>{5, 4, 0, 0, 0}));
    ASSERT_EQ(history_remove_set(history.h, 4), 0);

    history.add_set(1, {106, 107});
    history.add_set(2, {106});
    history.add_set(3, {108, 109});
    // The three values are stored in the order of the sets, so removing set 2 later frees a block
    // between two used ones.
    ASSERT_EQ(history.store(1, 0, 107, 3, 11), 0);
    ASSERT_EQ(history.store(2, 0, 106, 5, 22), 0);
    ASSERT_EQ(history.store(3, 0, 109, 2, 33), 0);
    const int32_t free_before = history.free_units();
    ASSERT_EQ(history_remove_set(history.h, 2), 0);
    EXPECT_EQ(history.h->set_count, 2);
    EXPECT_FALSE(history.has_set(2));
    // Sets lie end to end and word 0 of each is the distance to the next, so set 3 slides down to
    // where set 2 was. A pointer to a later set taken before a removal no longer points at that
    // set.
    EXPECT_EQ(history.set(3), history.set(1) + history.set(1)[0]);
    EXPECT_EQ(history.read(3, 0, 109, 33), 2);
    EXPECT_EQ(history.read(1, 0, 107, 11), 3);
    history.expect_heap_invariant();
    EXPECT_EQ(history.free_units(), free_before + 5);  // the header unit stays a header

    ASSERT_EQ(history_rename_set(history.h, 3, 30), 0);
    // Renaming replaces the key alone: the value stored under key 3 is found under key 30.
    EXPECT_FALSE(history.has_set(3));
    EXPECT_EQ(history.read(30, 0, 109, 33), 2);

    History full;  // 254 words: sets of 5 words fit while 128 words remain before the new one
    int32_t added = 0;
    while (history_add_set(full.h, added) == 0) ++added;
    EXPECT_EQ(added, 26);  // 254 - 25 x 5 = 129 >= 128; 254 - 26 x 5 = 124
    EXPECT_EQ(history_add_set(full.h, 99), mverr::tooManyVarInUndoBuf);
}

// A level below level 0 gives the same error as a missing set, so a caller cannot tell the two
// apart by the status.
TEST(VariableHistory, MissingSetsVariablesAndLevels) {
    History history;
    history.add_set(1, {106});
    VariableHistory* h = history.h;
    int32_t out = 0;
    void* data = nullptr;
    const std::vector<std::pair<const char*, std::function<int()>>> missing = {
        {"remove", [&] { return history_remove_set(h, 9); }},
        {"rename", [&] { return history_rename_set(h, 9, 10); }},
        {"add variable", [&] { return history_add_variable(h, 9, 106, false); }},
        {"find", [&] { return history_find_variable(h, 9, 106, &out); }},
        {"variable at", [&] { return history_variable_at(h, 9, 0, false, &out); }},
        {"reset", [&] { return history_reset_levels(h, 9); }},
        {"push", [&] { return history_push_level(h, 9, UndoReason::key_press); }},
        {"withdraw", [&] { return history_withdraw_level(h, 9); }},
        {"step back", [&] { return history_step_back(h, 9); }},
        {"step forward", [&] { return history_step_forward(h, 9); }},
        {"collapse", [&] { return history_collapse(h, 9); }},
        {"get", [&] { return history_get_value(h, 9, 0, 106, &out, &data); }},
        {"store", [&] { return history_store_value(h, 9, 0, 106, 1, &data); }},
        {"mark", [&] { return history_mark_variable(h, 9, 0, 106, true); }},
        {"clear marks", [&] { return history_clear_marks(h, 9, 0); }},
        {"get below level 0", [&] { return history_get_value(h, 1, 1, 106, &out, &data); }},
        {"store below level 0", [&] { return history_store_value(h, 1, 1, 106, 1, &data); }},
        {"mark below level 0", [&] { return history_mark_variable(h, 1, 1, 106, true); }},
        {"clear below level 0", [&] { return history_clear_marks(h, 1, 1); }},
    };
    for (const auto& [what, call] : missing) {
        EXPECT_EQ(call(), mverr::nonexistentUndoSet) << what;
    }
    // These queries return no status; for a missing set or level they answer false, -1 or
    // UndoReason::none.
    EXPECT_FALSE(history_has_variable(h, 9, 106));
    EXPECT_EQ(history_variable_index(h, 9, 106), -1);
    EXPECT_FALSE(history_can_step_back(h, 9));
    EXPECT_FALSE(history_can_step_forward(h, 9));
    EXPECT_EQ(history_level_reason(h, 9), UndoReason::none);
    EXPECT_FALSE(history_has_value(h, 9, 0, 106));
    EXPECT_FALSE(history_has_value(h, 1, 1, 106));
    EXPECT_FALSE(history_is_invalidated(h, 9, 0, 106));

    // Set 1 and its level 0 exist here, so it is the unknown id that decides the error.
    EXPECT_EQ(history_get_value(h, 1, 0, 200, &out, &data), mverr::varNotFound);
    EXPECT_EQ(history_store_value(h, 1, 0, 200, 1, &data), mverr::varNotFound);
    EXPECT_EQ(history_mark_variable(h, 1, 0, 200, true), mverr::varNotFound);
    EXPECT_FALSE(history_has_value(h, 1, 0, 200));
}

TEST(VariableHistory, VariablesAndTheirRoom) {
    History history;
    VariableHistory* h = history.h;
    ASSERT_EQ(history_add_set(h, 1), 0);
    // A variable is charged for its rows before they exist: n variables need 5 + 2n + 16 x (n + 1)
    // = 21 + 18n words, and 128 more must stay free. Five variables come to 111 + 128 = 239.
    for (int32_t id = 106; id < 111; ++id) {  // the fifth: 21 + 18 x 5 + 128 <= 254
        ASSERT_EQ(history_add_variable(h, 1, id, id % 2 == 1), 0) << id;
    }
    // A sixth variable would need 129 + 128 = 257 words, more than the 254 there are.
    EXPECT_EQ(history_add_variable(h, 1, 111, false), mverr::tooManyVarInUndoBuf);
    // The set is still full at this point, so this also shows that a duplicate id is reported
    // ahead of missing room.
    EXPECT_EQ(history_add_variable(h, 1, 108, false), mverr::varDuplicate);

    for (int32_t id : {106, 108, 110, 200}) {
        // No search yields -5, so an index that was never written fails the comparison below.
        int32_t index = -5;
        const int status = history_find_variable(h, 1, id, &index);
        const int32_t expected = id == 200 ? -1 : (id - 106);
        EXPECT_EQ(history_variable_index(h, 1, id), expected);
        EXPECT_EQ(history_has_variable(h, 1, id), expected >= 0);
        EXPECT_EQ(status, expected >= 0 ? 0 : int(mverr::varNotFound));
        if (status == 0) {
            EXPECT_EQ(index, expected);
        }
    }
    // 107 and 109 are flagged: the skip listing sees 106, 108, 110.
    const struct {
        int32_t i;
        bool skip;
        int expected;  // the id, or -1 for varNotFound
    } listing[] = {{0, false, 106}, {1, false, 107}, {4, false, 110}, {5, false, -1},
                   {-1, false, -1}, {0, true, 106},  {1, true, 108},  {2, true, 110},
                   {3, true, -1}};
    // With skip set, i counts the unflagged variables only: i = 1 gives 108 instead of 107, and i
    // = 3 is already past the end although the set has five variables.
    for (const auto& c : listing) {
        int32_t id = 0;
        const int status = history_variable_at(h, 1, c.i, c.skip, &id);
        if (c.expected < 0) {
            EXPECT_EQ(status, mverr::varNotFound) << c.i << c.skip;
        } else {
            EXPECT_EQ(status, err::ok);
            EXPECT_EQ(id, c.expected) << c.i << c.skip;
        }
    }
}

TEST(VariableHistory, VariablesAddedAfterTheLevelsAndSetsAfterIt) {
    History history(16384);
    history.add_set(1, {106, 107});
    history.add_set(2, {106});
    ASSERT_EQ(history.store(1, 0, 107, 2, 7), 0);
    ASSERT_EQ(history.store(2, 0, 106, 1, 8), 0);
    // Levels 0 and 1 of set 1 now share the value with fill 7, so both rows must keep their
    // reference when the rows are widened.
    ASSERT_EQ(history_push_level(history.h, 1, UndoReason::menu_command), 0);
    // Set 1 has its rows and is not the last set: every row gains a -2 and set 2 moves up.
    ASSERT_EQ(history_add_variable(history.h, 1, 108, false), 0);
    // 5 words, 2 for each of 3 variables, and 16 rows of a reason and 3 references make 75.
    EXPECT_EQ(history.set(1)[0], 5 + 2 * 3 + 4 * 16);
    EXPECT_EQ(history.read(1, 0, 107, 7), 2);
    EXPECT_EQ(history.read(1, 1, 107, 7), 2);
    EXPECT_FALSE(history_has_value(history.h, 1, 0, 108));
    EXPECT_EQ(history.read(2, 0, 106, 8), 1);
    EXPECT_EQ(history_level_reason(history.h, 1), UndoReason::menu_command);
    history.expect_heap_invariant();

    History tight;  // a set added since its variables leaves no room for the rows
    ASSERT_EQ(history_add_set(tight.h, 1), 0);
    for (int32_t id = 106; id < 111; ++id) ASSERT_EQ(history_add_variable(tight.h, 1, id, 0), 0);
    for (int32_t key : {2, 3}) {
        ASSERT_EQ(history_add_set(tight.h, key), 0);
        for (int32_t id = 106; id < 110; ++id) {
            ASSERT_EQ(history_add_variable(tight.h, key, id, 0), 0);
        }
    }
    // Without rows the sets take 15, 13 and 13 words. Rows bring set 1 to 111 and set 2 to 93,
    // which makes 217 in all; the 80 words of rows for set 3 would make 297, over the capacity of
    // 254.
    EXPECT_EQ(history_reset_levels(tight.h, 1), 0);
    EXPECT_EQ(history_reset_levels(tight.h, 2), 0);
    EXPECT_EQ(history_reset_levels(tight.h, 3), mverr::tooManyVarInUndoBuf);
    // The refused reset leaves set 3 at its 13 words, with no rows added.
    EXPECT_EQ(tight.set(3)[0], 5 + 2 * 4);
}

TEST(VariableHistory, LevelsUndoRedoAndWithdraw) {
    History history;
    history.add_set(1, {106, 107});
    VariableHistory* h = history.h;
    // This is the only set in the block and gains no variables, so the pointer stays good to the
    // end of the test. Word 3 is the number of levels and word 4 the index of the current one.
    int32_t* set = history.set(1);
    EXPECT_EQ(set[0], 5 + 4 + 3 * 16);
    EXPECT_EQ(set[3], 1);
    EXPECT_EQ(set[4], 0);
    // All 16 rows are laid out at once, including those above the level count. Word 0 of a row is
    // its reason, the words after it are the references in variable order.
    for (int32_t j = 0; j < 16; ++j) {
        EXPECT_EQ(row(set, j)[0], 0);
        EXPECT_EQ(row(set, j)[1], kRefNothing);
        EXPECT_EQ(row(set, j)[2], kRefNothing);
    }
    EXPECT_EQ(history_step_back(h, 1), mverr::cannotUndo);
    EXPECT_EQ(history_step_forward(h, 1), mverr::cannotRedo);
    EXPECT_FALSE(history_can_step_back(h, 1));
    EXPECT_FALSE(history_can_step_forward(h, 1));
    // The only level cannot be withdrawn; the error is the one for a missing set.
    EXPECT_EQ(history_withdraw_level(h, 1), mverr::nonexistentUndoSet);

    ASSERT_EQ(history.store(1, 0, 106, 4, 1), 0);
    ASSERT_EQ(history_push_level(h, 1, UndoReason::key_press), 0);
    ASSERT_EQ(history_push_level(h, 1, UndoReason::wheel_step), 0);
    const int32_t shared = history.reference(1, 0, 106);
    EXPECT_EQ(history.count_of(shared), 3);  // one value, three levels
    EXPECT_EQ(history_level_reason(h, 1), UndoReason::wheel_step);
    EXPECT_EQ(history_next_level_reason(h, 1), UndoReason::none);
    EXPECT_TRUE(history_can_step_back(h, 1));
    EXPECT_EQ(history_step_back(h, 1), 0);
    EXPECT_EQ(history_next_level_reason(h, 1), UndoReason::wheel_step);
    EXPECT_EQ(history_level_reason(h, 1), UndoReason::key_press);
    EXPECT_TRUE(history_can_step_forward(h, 1));
    EXPECT_EQ(history_step_forward(h, 1), 0);
    EXPECT_EQ(history_step_forward(h, 1), mverr::cannotRedo);

    // Level 2 is current, so these two stores replace the references of levels 2 and 1 and take
    // the shared count from 3 to 1.
    ASSERT_EQ(history.store(1, 0, 106, 2, 2), 0);
    ASSERT_EQ(history.store(1, 1, 106, 2, 3), 0);
    EXPECT_EQ(history.count_of(shared), 1);  // only level 0 still holds it
    // Two steps back from level 2 is level 0, the last holder of the shared value.
    ASSERT_EQ(history_mark_variable(h, 1, 2, 106, false), 0);
    EXPECT_EQ(history.count_of(shared), 0);  // freed with the last reference

    // After an undo, a push discards the redo level.
    ASSERT_EQ(history_step_back(h, 1), 0);
    // The step back made level 1 current. The push cuts off the old level 2 and copies level 1
    // into a new one, so there are again three levels and the value read is the one with fill 3.
    ASSERT_EQ(history_push_level(h, 1, UndoReason::menu_command), 0);
    EXPECT_EQ(set[3], 3);
    EXPECT_EQ(set[4], 2);
    EXPECT_EQ(history.read(1, 0, 106, 3), 2);
    history.expect_heap_invariant();

    ASSERT_EQ(history_withdraw_level(h, 1), 0);
    EXPECT_EQ(set[3], 2);
    EXPECT_EQ(set[4], 1);
    ASSERT_EQ(history_step_back(h, 1), 0);
    // Withdrawing removes the newest level, whichever is current. The index drops along with it
    // only if it stood on that level, as in the withdrawal before; here level 0 is current and
    // stays so.
    ASSERT_EQ(history_withdraw_level(h, 1), 0);  // the current level stays below the newest
    EXPECT_EQ(set[3], 1);
    EXPECT_EQ(set[4], 0);
    history.expect_heap_invariant();
}

TEST(VariableHistory, SixteenLevelsKeepTheNewest) {
    History history;
    history.add_set(1, {106});
    ASSERT_EQ(history.store(1, 0, 106, 3, 9), 0);
    const int32_t oldest = history.reference(1, 0, 106);
    // Fifteen pushes fill the 16 rows: level 0 keeps the 3-unit value and level k + 1 gets one
    // unit with fill k.
    for (int32_t k = 0; k < 15; ++k) {
        ASSERT_EQ(history_push_level(history.h, 1, UndoReason::key_press), 0);
        ASSERT_EQ(history.store(1, 0, 106, 1, uint64_t(k)), 0);
    }
    int32_t* set = history.set(1);
    EXPECT_EQ(set[3], 16);
    EXPECT_EQ(set[4], 15);
    EXPECT_EQ(history.count_of(oldest), 1);
    // With every row in use the oldest level is dropped and the others move down by one, so the
    // count stays 16 and the index 15.
    ASSERT_EQ(history_push_level(history.h, 1, UndoReason::zoom_press), 0);
    EXPECT_EQ(set[3], 16);
    EXPECT_EQ(set[4], 15);
    EXPECT_EQ(history.count_of(oldest), 0);  // only the dropped level held it
    // Fifteen steps back is level 0, which now holds what was level 1: one unit with fill 0.
    EXPECT_EQ(history.read(1, 15, 106, 0), 1);
    EXPECT_EQ(history_level_reason(history.h, 1), UndoReason::zoom_press);
    history.expect_heap_invariant();
}

TEST(VariableHistory, CollapseKeepsTheCurrentLevel) {
    History history;
    history.add_set(1, {106, 107});
    // Level k stores fill k and is pushed with reason k. The first level exists already, so k = 0
    // pushes nothing.
    for (int32_t k = 0; k < 4; ++k) {
        if (k > 0) {
            ASSERT_EQ(history_push_level(history.h, 1, UndoReason(k)), 0);
        }
        ASSERT_EQ(history.store(1, 0, 106, 1, uint64_t(k)), 0);
    }
    ASSERT_EQ(history_step_back(history.h, 1), 0);
    // The level argument of reference is the row itself, not a number of steps back as in store
    // and read: row 2 is the current level after one step back from level 3.
    const int32_t current = history.reference(1, 2, 106);
    ASSERT_EQ(history_collapse(history.h, 1), 0);
    int32_t* set = history.set(1);
    EXPECT_EQ(set[3], 1);
    EXPECT_EQ(set[4], 0);
    EXPECT_EQ(history.reference(1, 0, 106), current);
    EXPECT_EQ(history_level_reason(history.h, 1), UndoReason(2));
    EXPECT_EQ(history.read(1, 0, 106, 2), 1);
    // The value has moved to row 0 with its reference, and its old row is emptied.
    EXPECT_EQ(history.reference(1, 2, 106), kRefNothing);
    history.expect_heap_invariant();
    // Each store took a header and one unit, so 891 - 8 = 883 units were left. The three freed
    // values give back one unit each, their headers staying headers, which makes 886.
    EXPECT_EQ(history.free_units(), 891 - 4 * 2 + 3);  // three one-unit values freed
}

TEST(VariableHistory, EmptyValuesFlagsAndMarks) {
    History history;
    history.add_set(1, {106, 107}, {107});
    // Starts non-null so that the null written by the empty store shows.
    void* data = &history;
    ASSERT_EQ(history_store_value(history.h, 1, 0, 106, 0, &data), 0);
    EXPECT_EQ(data, nullptr);
    // kRefEmpty is distinct from kRefNothing: an empty value counts as stored, while 107, which
    // was never stored, does not.
    EXPECT_EQ(history.reference(1, 0, 106), kRefEmpty);
    EXPECT_TRUE(history_has_value(history.h, 1, 0, 106));
    EXPECT_EQ(history.read(1, 0, 106, 0), 0);
    EXPECT_FALSE(history_has_value(history.h, 1, 0, 107));

    for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(history_push_level(history.h, 1, UndoReason(5)), 0);
    // The three pushes made four levels; the store into the flagged variable leaves one, now level
    // 0, so nothing remains to step back to.
    ASSERT_EQ(history.store(1, 0, 107, 1, 5), 0);  // flagged: the older levels go
    EXPECT_EQ(history.set(1)[3], 1);
    EXPECT_EQ(history.set(1)[4], 0);
    EXPECT_EQ(history.read(1, 0, 107, 5), 1);

    // The last argument picks the mark: true writes kRefInvalidated and false writes kRefNothing.
    // Neither counts as a value.
    ASSERT_EQ(history_mark_variable(history.h, 1, 0, 107, true), 0);
    EXPECT_EQ(history.reference(1, 0, 107), kRefInvalidated);
    EXPECT_TRUE(history_is_invalidated(history.h, 1, 0, 107));
    EXPECT_FALSE(history_has_value(history.h, 1, 0, 107));
    ASSERT_EQ(history_mark_variable(history.h, 1, 0, 106, false), 0);
    EXPECT_EQ(history.reference(1, 0, 106), kRefNothing);
    ASSERT_EQ(history_mark_variable(history.h, 1, 0, 106, true), 0);
    // Clearing turns the invalidated marks of the level back into "nothing stored".
    ASSERT_EQ(history_clear_marks(history.h, 1, 0), 0);
    EXPECT_EQ(history.reference(1, 0, 106), kRefNothing);
    EXPECT_EQ(history.reference(1, 0, 107), kRefNothing);
    history.expect_heap_invariant();
}

TEST(VariableHistory, StoringUnderMemoryPressure) {
    {
        History history;
        history.add_set(1, {106});
        // The single free block has length 891 and a value of d units needs d + 1 of it, so 891
        // fails by one unit and 890 is the largest value that fits.
        EXPECT_EQ(history.store(1, 0, 106, 891, 1), mverr::varTooLargeForUndo);
        EXPECT_EQ(history.reference(1, 0, 106), kRefNothing);
        EXPECT_EQ(history.store(1, 0, 106, 890, 1), 0);  // a free block must hold d + 1 units
    }
    History history;
    history.add_set(1, {106});
    ASSERT_EQ(history.store(1, 0, 106, 400, 10), 0);
    ASSERT_EQ(history_push_level(history.h, 1, UndoReason::key_press), 0);
    // The first value leaves 891 - 401 = 490 units and this one 490 - 401 = 89, so a third value
    // of 400 cannot lie beside both.
    ASSERT_EQ(history.store(1, 0, 106, 400, 11), 0);
    ASSERT_EQ(history_push_level(history.h, 1, UndoReason::key_press), 0);
    // Level 2 gives up its share of fill 11, but level 1 still holds that value, so the room has
    // to come from level 0. The levels left are renumbered and the current one goes from 2 to 1.
    ASSERT_EQ(history.store(1, 0, 106, 400, 12), 0);  // level 0 goes to make room
    EXPECT_EQ(history.set(1)[3], 2);
    EXPECT_EQ(history.set(1)[4], 1);
    EXPECT_EQ(history.read(1, 0, 106, 12), 400);
    EXPECT_EQ(history.read(1, 1, 106, 11), 400);
    history.expect_heap_invariant();

    // Redo levels go too, newest first; a store that still fails leaves "nothing stored".
    ASSERT_EQ(history_step_back(history.h, 1), 0);
    // Level 0 is current with one redo level above it. A value too large even for an empty heap
    // still costs that redo level and the value stored here before.
    EXPECT_EQ(history.store(1, 0, 106, 891, 13), mverr::varTooLargeForUndo);
    EXPECT_EQ(history.set(1)[3], 1);
    EXPECT_EQ(history.reference(1, 0, 106), kRefNothing);
    history.expect_heap_invariant();
}

TEST(VariableHistory, FirstFitHeapAndCompaction) {
    History history;
    VariableHistory* h = history.h;
    int32_t a = 0, b = 0, c = 0, d = 0;
    // Zero units take no block: the result is kRefNothing, and the next allocation still starts at
    // 0.
    ASSERT_EQ(history_alloc(h, 0, &a), 0);
    EXPECT_EQ(a, kRefNothing);
    ASSERT_EQ(history_alloc(h, 10, &a), 0);
    ASSERT_EQ(history_alloc(h, 5, &b), 0);
    ASSERT_EQ(history_alloc(h, 20, &c), 0);
    // A reference is the offset of the value's header: 0, then 0 + 1 + 10 = 11, then 11 + 1 + 5 =
    // 17.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(c, 17);
    EXPECT_EQ(h->compacted, 1);
    // This opens a hole in front of used blocks, which ends the compacted state.
    history_release(h, a);
    EXPECT_EQ(h->compacted, 0);
    history_release(h, b);
    ASSERT_EQ(history_alloc(h, 12, &d), 0);  // a and b merge: 10 + 1 + 5 = 16 >= 13
    EXPECT_EQ(d, 0);
    const HistoryValueHeader* rest = history_detail::value_header(h, 13);
    EXPECT_EQ(rest->count, 0);
    EXPECT_EQ(rest->length, 3);  // 16 - 12 - 1
    ASSERT_EQ(history_alloc(h, 2, &a), 0);  // exactly d + 1: a remainder of length 0
    EXPECT_EQ(a, 13);
    // The remainder's header is at 13 + 1 + 2 = 16, directly before c at 17. Even with length 0 it
    // has to be there, so that stepping from header to header still arrives at c.
    EXPECT_EQ(history_detail::value_header(h, 16)->length, 0);
    EXPECT_EQ(history_detail::value_header(h, 16)->count, 0);

    // Compaction follows the references of every level of every set.
    History big(65536);
    big.add_set(1, {106, 107});
    big.add_set(2, {106});
    uint64_t fill = 100;
    // Each round uses three fills: 100 + 3k for 106 of set 1, 101 + 3k for 106 of set 2 and 102 +
    // 3k for 107. Six pushes leave both sets with levels 0 to 6.
    for (int32_t k = 0; k < 6; ++k) {
        for (int32_t key : {1, 2}) {
            ASSERT_EQ(big.store(key, 0, 106, 3 + k, fill++), 0);
            ASSERT_EQ(history_push_level(big.h, key, UndoReason::key_press), 0);
        }
        ASSERT_EQ(big.store(1, 0, 107, 1, fill++), 0);
    }
    ASSERT_EQ(history_step_back(big.h, 1), 0);
    // Set 1 stands at level 5, so two steps back is level 3. Its 6-unit value has no other holder
    // and is freed.
    ASSERT_EQ(big.store(1, 2, 106, 50, 7), 0);  // frees a block in the middle
    std::vector<int32_t> before;
    for (int32_t back = 0; back < 6; ++back) {
        before.push_back(big.read(1, back, 106, 0) == -1 ? 0 : 1);
    }
    history_compact(big.h);
    EXPECT_EQ(big.h->compacted, 1);
    big.expect_heap_invariant();
    EXPECT_EQ(big.read(1, 2, 106, 7), 50);
    fill = 100;
    for (int32_t k = 0; k < 5; ++k) {  // set 2's levels 0..5 hold 3 + k units of its fill
        // Set 2 is at level 6, so 6 - k steps back is level k. For k = 2 that is level 2 with 5
        // units of fill 107.
        EXPECT_EQ(big.read(2, 6 - k, 106, 101 + 3 * uint64_t(k)), 3 + k) << k;
    }
}

TEST(VariableHistory, RandomOperationsKeepTheHeapInvariant) {
    History history(16384);
    history.add_set(1, {106, 107, 108}, {108});
    history.add_set(2, {106, 107});
    history.add_set(3, {106});
    // The fixed seed gives the same sequence on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(12345);
    auto pick = [&random](int n) { return int32_t(random() % uint32_t(n)); };
    // The statuses are ignored, since many of these calls are rightly refused, such as a step back
    // from level 0. What counts is that the block is consistent after each call, refused or not.
    for (int step = 0; step < 4000; ++step) {
        const int32_t key = 1 + pick(3);
        // Picks only ids the set holds: three in set 1, two in set 2, one in set 3.
        const int32_t id = 106 + pick(key == 3 ? 1 : key == 2 ? 2 : 3);
        // Ranges from -1 to 2, so positions without a level come up as well.
        const int32_t back = pick(4) - 1;
        switch (pick(9)) {
        case 0:
            history_push_level(history.h, key, UndoReason(1 + pick(13)));
            break;
        case 1:
        case 2:
            // Sizes run from 0 to 39 units, so empty values are stored too. Two of the nine cases
            // lead here.
            history.store(key, back, id, pick(40), uint64_t(step));
            break;
        case 3:
            history_mark_variable(history.h, key, back, id, pick(2) == 0);
            break;
        case 4:
            history_step_back(history.h, key);
            break;
        case 5:
            history_step_forward(history.h, key);
            break;
        case 6:
            history_withdraw_level(history.h, key);
            break;
        case 7:
            // Collapsing once in about 90 steps lets the sets build up several levels in between.
            if (pick(10) == 0) history_collapse(history.h, key);
            break;
        default:
            history_clear_marks(history.h, key, back);
            break;
        }
        history.expect_heap_invariant();
        // A fatal assertion inside the helper returns from the helper only, so the loop has to be
        // ended here.
        if (::testing::Test::HasFatalFailure()) FAIL() << "after step " << step;
        const int32_t* set = history.set(key);
        ASSERT_GE(set[3], 1);
        ASSERT_LE(set[3], 16);
        ASSERT_GE(set[4], 0);
        ASSERT_LT(set[4], set[3]);
    }
}

TEST(VariableHistory, ResizeKeepsTheValuesAndAddsTheRoom) {
    History history(16384);
    history.words.resize(16384 / 8 + 1);
    // The memory has the final size from the start, while init is told of the first half only; the
    // resize then grows the block in place.
    std::vector<uint64_t> block(16384 / 8, 0);
    VariableHistory* h = nullptr;
    ASSERT_EQ(history_init(&h, block.data(), 8192), 0);
    ASSERT_EQ(history_add_set(h, 1), 0);
    ASSERT_EQ(history_add_variable(h, 1, 106, false), 0);
    ASSERT_EQ(history_add_variable(h, 1, 107, false), 0);
    ASSERT_EQ(history_reset_levels(h, 1), 0);
    // The fixture's helpers work through history.h, so it has to point at this block before they
    // are used.
    history.h = h;
    ASSERT_EQ(history.store(1, 0, 106, 300, 61), 0);
    ASSERT_EQ(history_push_level(h, 1, UndoReason::key_press), 0);
    ASSERT_EQ(history.store(1, 0, 107, 200, 62), 0);
    // 891 - 301 - 201 = 389 units are free here; the push takes none, as it shares the first
    // value.
    const int32_t free_before = history.free_units();
    EXPECT_EQ(history_resize(h, 8000), mverr::tooSmallUndoBuf);
    EXPECT_EQ(history_resize(h, 8192), 0);
    ASSERT_EQ(history_resize(h, 16384), 0);
    EXPECT_EQ(h->size, 16384);
    // For 16384 bytes these formulas give 510 words for the sets, 1788 heap units and a heap start
    // of 260, so the heap has to move as well as grow.
    EXPECT_EQ(h->capacity, (16384 - 36) / 32);
    EXPECT_EQ(h->heap_size, (16384 - 4 * h->capacity - 36) / 8);
    EXPECT_EQ(h->heap_start, 2048 - h->heap_size);
    EXPECT_EQ(history.read(1, 1, 106, 61), 300);
    EXPECT_EQ(history.read(1, 0, 106, 61), 300);
    EXPECT_EQ(history.read(1, 0, 107, 62), 200);
    // The heap gains 1788 - 892 = 896 units, one of which becomes a header, so 389 + 895 = 1284
    // are free.
    EXPECT_EQ(history.free_units(), free_before + (h->heap_size - 892) - 1);
    history.expect_heap_invariant();
    // The whole heap had 892 units before the resize.
    EXPECT_EQ(history.store(1, 0, 107, 1200, 63), 0);  // fits only in the added room
}

}  // namespace
}  // namespace mervato
