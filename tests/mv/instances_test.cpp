// Instance records: the styles of a new instance, creation, deletion and the history sets and
// display store room that go with them, lookup by file name, and the setters the host calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"

namespace mervato {
namespace {

using testing::append_file_header;
using testing::MVTestHost;

// Checks instance records byte by byte: an expected record is built by hand, the engine makes or
// moves one, and both are compared as strings of bytes. The tests on the engine share a fixture
// that starts it in a block of this size, so instance 0 already exists when a test begins.
// Creation and deletion touch the context's counters, the history sets and the display store,
// whose capacity shrinks and grows with the records kept in the same segment. The last tests drive
// the lookup by file name and the small setters and getters, with known and unknown ids.
constexpr size_t kBlock = size_t{2} << 20;

// The store begins where the segment begins, while the instance records are stacked from the
// segment's end downwards, so both draw on the same room.
DisplayStore* store_of(MVEngineContext* ctx) {
    return reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment));
}
VariableHistory* history_of(MVEngineContext* ctx) {
    return reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
}
MVInstance* record(MVEngineContext* ctx, int32_t i) {
    return reinterpret_cast<MVInstance*>(instance_record(ctx, i));
}
// The length is given, so zero bytes inside a record do not end the string. Padding is compared
// too, so an expected record must have every byte set.
std::string bytes_of(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// The expected bytes are spelled out here because created_record calls instance_init_styles itself
// and could not notice a change in it.
TEST(InstanceStyles, SevenStylesByteForByte) {
    struct Row {
        char line_kind;
        uint8_t flags, byte11;
        uint32_t line, fill;
    };
    const Row rows[7] = {
        {'_', 0x01, 0, 0xFF000000u, 0},          {0, 0x04, 0, 0, 0xFFFFFFFFu},
        {'_', 0x00, 0, 0xFFCCCCCCu, 0},          {'_', 0x00, 0, 0xFFCCCCCCu, 0},
        {'_', 0x01, 0x03, 0xFF000000u, 0},       {'_', 0x01, 0x03, 0xFF0000FFu, 0},
        {'_', 0x05, 0x03, 0xFF000000u, 0xFFFFFFFFu},
    };
    std::string expected;
    for (const Row& r : rows) {
        unsigned char style[28] = {};  // widths, sizes, markers and marker colours 0
        style[8] = static_cast<unsigned char>(r.line_kind);
        style[10] = r.flags;
        style[11] = r.byte11;
        // Colours are stored low byte first: 0xFF000000 becomes 00 00 00 FF.
        for (int b = 0; b < 4; ++b) {
            style[12 + b] = static_cast<unsigned char>(r.line >> (8 * b));
            style[16 + b] = static_cast<unsigned char>(r.fill >> (8 * b));
        }
        expected += bytes_of(style, sizeof style);
    }
    // The fill is not zero, so a style byte that must be 0 but is never written shows up as A5.
    std::vector<unsigned char> block(sizeof(MVInstance), 0xA5);
    auto* instance = reinterpret_cast<MVInstance*>(block.data());
    instance_init_styles(instance);
    // Seven styles of 28 bytes make 196, so they take bytes 52 to 247; the neighbours 51 and 248
    // must keep the fill.
    EXPECT_EQ(bytes_of(block.data() + 52, 196), expected);
    EXPECT_EQ(block[51], 0xA5);
    EXPECT_EQ(block[248], 0xA5);
}

// The record a new instance must have: zero except for the creation values.
std::string created_record(int32_t id, uint8_t figure_window, uint8_t restricted) {
    MVInstance r;
    // Clearing the whole object also clears its padding, which the comparison of bytes includes.
    std::memset(&r, 0, sizeof r);
    r.id = id;
    r.figure_window = figure_window;
    r.restricted = restricted;
    r.idle_enabled = 1;
    r.last_idle_start = -1;
    instance_init_styles(&r);
    r.subplot_capacity = 25;
    r.rows = 1;
    r.columns = 1;
    const double view[4] = {0, 1, 0, 1};
    std::memcpy(r.view_rect, view, sizeof view);
    r.interaction_word = -1;
    r.text_focus = -1;
    r.text_edit[0] = -1;
    r.menu_cache_stale = 1;
    r.language_section = -2;
    scale_init_3d(&r.subplots[0]);
    r.subplots[0].figure_record = -3;
    // The empty figure has no handlers, and showing it lays the subplot out in the view.
    for (int32_t& h : r.subplots[0].handler_records) h = -2;
    scale_set_frame(&r.subplots[0], 0, 1, 0, 1);
    return bytes_of(&r, sizeof r);
}

// GoogleTest builds a new fixture for each test, so every test starts with one instance and 1 as
// the next id.
class Instances : public ::testing::Test {
protected:
    MVTestHost host{kBlock};
    MVEngineContext* ctx() { return host.ctx(); }
};

TEST_F(Instances, EngineCreationMakesInstanceZero) {
    ASSERT_EQ(host.create_status(), 0);
    EXPECT_EQ(ctx()->instance_count, 1);
    EXPECT_EQ(ctx()->next_instance_id, 1);
    // The instance the engine makes itself has 1 in its figure-window byte; those from
    // instance_new have 0.
    EXPECT_EQ(bytes_of(record(ctx(), 0), kInstanceRecordBytes), created_record(0, 1, 0));
    const Subplot& s = record(ctx(), 0)->subplots[0];
    // created_record runs the scale functions itself, so the frame is also checked against plain
    // numbers.
    EXPECT_EQ(std::vector<double>(s.outer, s.outer + 4), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(std::vector<double>(s.inner, s.inner + 4), (std::vector<double>{0, 1, 0, 1}));
}

TEST_F(Instances, NewInstancesTakeRecordsAndStoreRoom) {
    // This has to come before the creations: a new record takes the default over, which is why
    // created_record gets 1 for restricted below.
    mv_set_default_restricted(ctx(), true);
    const int32_t capacity = store_of(ctx())->capacity;
    int32_t a = -1;
    int32_t b = -1;
    ASSERT_EQ(instance_new(ctx(), &a), 0);
    ASSERT_EQ(instance_new(ctx(), &b), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(ctx()->instance_count, 3);
    EXPECT_EQ(ctx()->next_instance_id, 3);
    // 3020 x 8 = 24160, the size of a record, so the capacity counts units of eight bytes.
    EXPECT_EQ(store_of(ctx())->capacity, capacity - 2 * 3020);
    // Record i ends 24160 x i bytes before the segment's end.
    char* end = mv_segment(ctx(), kPlotSegment) + ctx()->segment_size[kPlotSegment];
    // Instance 1 is record 1: it ends 24160 bytes before the segment's end and starts another
    // 24160 lower, hence the factor 2.
    EXPECT_EQ(reinterpret_cast<char*>(mv_find_instance(ctx(), 1)), end - 2 * 24160);
    EXPECT_EQ(reinterpret_cast<char*>(mv_find_instance(ctx(), 2)), end - 3 * 24160);
    EXPECT_EQ(mv_find_instance(ctx(), 3), nullptr);
    for (int32_t id : {1, 2}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(bytes_of(mv_find_instance(ctx(), id), kInstanceRecordBytes),
                  created_record(id, 0, 1));
        // Creation also adds a history set under the new id, holding variables 100 to 105 but not
        // 106.
        for (int32_t v = 100; v <= 105; ++v) {
            EXPECT_TRUE(history_has_variable(history_of(ctx()), id, v)) << v;
        }
        EXPECT_FALSE(history_has_variable(history_of(ctx()), id, 106));
    }
}

TEST_F(Instances, DeletionMovesLaterRecordsUpAndGivesRoomBack) {
    int32_t id = 0;
    ASSERT_EQ(instance_new(ctx(), &id), 0);
    ASSERT_EQ(instance_new(ctx(), &id), 0);
    const int32_t capacity = store_of(ctx())->capacity;
    record(ctx(), 2)->idle_mode = 7;  // a byte creation does not write
    const std::string second = bytes_of(record(ctx(), 2), kInstanceRecordBytes);

    // The records hold ids 0, 1 and 2. Removing id 1 brings the record of id 2 from index 2 to
    // index 1 unchanged, so a record pointer kept across a deletion may point at the wrong
    // instance, while the id still finds the right one.
    instance_delete(ctx(), 1);
    EXPECT_EQ(ctx()->instance_count, 2);
    EXPECT_EQ(bytes_of(record(ctx(), 1), kInstanceRecordBytes), second);
    EXPECT_EQ(store_of(ctx())->capacity, capacity + 3020);
    // 10045 is the answer for a key that has no set, so the deletion has already removed it.
    EXPECT_EQ(history_remove_set(history_of(ctx()), 1), 10045);
    EXPECT_TRUE(history_has_variable(history_of(ctx()), 2, 100));
    // The id of a deleted instance is not handed out again.
    EXPECT_EQ(ctx()->next_instance_id, 3);

    instance_delete(ctx(), 9);  // unknown: nothing moves
    EXPECT_EQ(ctx()->instance_count, 2);
    EXPECT_EQ(store_of(ctx())->capacity, capacity + 3020);
}

TEST_F(Instances, InstanceZeroIsRecreatedAndNeverRemoved) {
    record(ctx(), 0)->initialised = 1;
    // Without an id pointer the call rebuilds instance 0 in place and adds no record; the
    // initialised byte set above must be gone afterwards.
    ASSERT_EQ(instance_new(ctx(), nullptr), 0);
    EXPECT_EQ(ctx()->instance_count, 1);
    EXPECT_EQ(ctx()->next_instance_id, 1);
    // Anew: the figure-window byte is that of a created instance, not of the engine's own.
    EXPECT_EQ(bytes_of(record(ctx(), 0), kInstanceRecordBytes), created_record(0, 0, 0));
    EXPECT_TRUE(history_has_variable(history_of(ctx()), 0, 103));

    DisplayStore* store = store_of(ctx());
    double* data = nullptr;
    int32_t length = 0;
    int32_t room = 0;
    // Instance 0 gets display data first, so that the failing search after the deletion proves
    // something.
    ASSERT_EQ(display_store_open(store, 0, &data, &length, &room), 0);
    display_store_commit(store, 0, data, 4);
    ASSERT_TRUE(display_store_find(store, 0, &data, &length));

    // Deleting instance 0 drops its display data and history set, but its record and the count
    // stay.
    instance_delete(ctx(), 0);
    EXPECT_EQ(ctx()->instance_count, 1);
    EXPECT_EQ(record(ctx(), 0)->id, 0);
    EXPECT_FALSE(display_store_find(store, 0, &data, &length));
    EXPECT_EQ(history_remove_set(history_of(ctx()), 0), 10045);
}

TEST_F(Instances, FullHistoryLeavesNoSetAndNoInstance) {
    VariableHistory* history = history_of(ctx());
    int e = 0;
    // Keys from 1000 up keep clear of the instance ids. The loop ends at the first refusal, after
    // which no set for a new instance fits.
    for (int32_t key = 1000; e == 0; ++key) e = history_add_set(history, key);
    ASSERT_EQ(e, 10008);
    const int32_t sets = history->set_count;
    const int32_t capacity = store_of(ctx())->capacity;
    int32_t id = -1;
    EXPECT_EQ(instance_new(ctx(), &id), 10008);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(ctx()->instance_count, 1);
    EXPECT_EQ(ctx()->next_instance_id, 1);
    EXPECT_EQ(history->set_count, sets);
    // The store keeps the room it gave for the record that was not made.
    EXPECT_EQ(store_of(ctx())->capacity, capacity - 3020);
}

TEST_F(Instances, RoomOfTheStoreBoundsTheRecords) {
    // Segment 1 of a 2 MiB block holds about 32 records; creation stops there with 10000.
    int e = 0;
    int32_t id = 0;
    int made = 0;
    while ((e = instance_new(ctx(), &id)) == 0) ++made;
    EXPECT_EQ(e, 10000);
    EXPECT_EQ(ctx()->instance_count, made + 1);
    // The division drops a rest too small for a record, and 1 is taken off for instance 0: room
    // for 32 records lets the loop make 31.
    EXPECT_EQ(ctx()->segment_size[kPlotSegment] / 24160 - 1, made);
    EXPECT_GE(store_of(ctx())->capacity, 0);
}

TEST_F(Instances, ByFileName) {
    struct Case {
        const char* stored;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"app.mv", "app", true},     {"app.mv", "app.mv", true}, {"app.mv", "ap", false},
        {"app.mv", "app.m", false},  {"app", "app", true},       {"app", "apple", false},
        {"apple", "app", false},     {"app.mv", "", false},      {"", "", false},
        {"app.mv", "app.mv.x", false},
    };
    int32_t id = 0;
    ASSERT_EQ(instance_new(ctx(), &id), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.name);
        // Emptying the record stream leaves each case with its own file header only.
        ctx()->record_words = 0;
        append_file_header(ctx(), id, c.stored);
        EXPECT_EQ(instance_by_file_name(ctx(), c.name, static_cast<int32_t>(std::strlen(c.name))),
                  c.found ? id : -1);
    }
}

TEST_F(Instances, ByFileNameTakesTheFirstInStorageOrder) {
    int32_t first = 0;
    int32_t second = 0;
    ASSERT_EQ(instance_new(ctx(), &first), 0);
    ASSERT_EQ(instance_new(ctx(), &second), 0);
    // The files lie in the other order; the instance records decide.
    append_file_header(ctx(), second, "app.txt");
    append_file_header(ctx(), first, "app.mv");
    // The header of the second instance comes first in the stream, yet the first instance wins
    // because its record has the lower index.
    EXPECT_EQ(instance_by_file_name(ctx(), "app", 3), first);
    // A stored name is at most 31 bytes.
    ctx()->record_words = 0;
    const std::string long_name(40, 'n');
    append_file_header(ctx(), second, long_name);
    // The length passed decides: 31 bytes match the shortened name, 32 do not.
    EXPECT_EQ(instance_by_file_name(ctx(), long_name.data(), 31), second);
    EXPECT_EQ(instance_by_file_name(ctx(), long_name.data(), 32), -1);
}

TEST_F(Instances, HostSetters) {
    int32_t id = 0;
    ASSERT_EQ(instance_new(ctx(), &id), 0);
    instance_set_view(ctx(), id, 77);
    instance_set_view(ctx(), 9, 78);  // unknown: nothing
    EXPECT_EQ(mv_find_instance(ctx(), id)->host_view, 77);
    EXPECT_EQ(record(ctx(), 0)->host_view, 0);

    int32_t view = -5;
    ctx()->current_instance = id;
    EXPECT_EQ(mv_current_instance_view(ctx(), &view), id);
    EXPECT_EQ(view, 77);
    ctx()->current_instance = 9;
    // When the current instance does not exist, the view is set to 0 as well, so the 77 read
    // before does not linger.
    EXPECT_EQ(mv_current_instance_view(ctx(), &view), -1);
    EXPECT_EQ(view, 0);

    EXPECT_FALSE(instance_get_restricted(ctx(), id));
    instance_set_restricted(ctx(), id, true);
    instance_set_restricted(ctx(), 9, true);
    EXPECT_TRUE(instance_get_restricted(ctx(), id));
    EXPECT_FALSE(instance_get_restricted(ctx(), 0));
    EXPECT_FALSE(instance_get_restricted(ctx(), 9));

    mv_find_instance(ctx(), id)->next_idle_time = 2.5;
    EXPECT_EQ(instance_next_idle_time(ctx(), id), 2.5);
    EXPECT_EQ(instance_next_idle_time(ctx(), 0), 0.0);
    // An unknown instance gives -1, which differs from the 0 of a known one with no time set.
    EXPECT_EQ(instance_next_idle_time(ctx(), 9), -1.0);
}

}  // namespace
}  // namespace mervato
