// The variable history's stored form: a round trip through a byte stream into a block of another
// size, the room checks, read failures, and the validation of damaged stored forms (each case
// alters one word of a good stream and must leave an empty history).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "mv/mv.h"
#include "mv/support/history_fixture.h"

namespace mervato {
namespace {

using testing::History;

struct Stream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    // The count drops before each read is tried, so 0 fails the first call and 1 lets one read
    // through and fails the second.
    int reads_left = 1000;  // the read that fails when it reaches 0
};

// Appends, so the pieces of a dump end up back to back in call order, and byte offsets into the
// whole stored form can be used on the result.
bool write_stream(void* user, const void* data, int32_t bytes) {
    auto* stream = static_cast<Stream*>(user);
    const auto* in = static_cast<const uint8_t*>(data);
    stream->bytes.insert(stream->bytes.end(), in, in + bytes);
    return true;
}

bool refuse_write(void*, const void*, int32_t) { return false; }

bool read_stream(void* user, void* buffer, int32_t bytes) {
    auto* stream = static_cast<Stream*>(user);
    // A read that would run past the end fails whole: nothing is copied and the position stays,
    // though the attempt still counts against reads_left.
    if (--stream->reads_left < 0 || stream->position + size_t(bytes) > stream->bytes.size()) {
        return false;
    }
    std::memcpy(buffer, stream->bytes.data() + stream->position, size_t(bytes));
    stream->position += size_t(bytes);
    return true;
}

// Copies the word out because the bytes carry no int32_t alignment or type. The offset is not
// checked, so offset + 4 must lie within the stream.
int32_t word_at(const Stream& stream, size_t offset) {
    int32_t word;
    std::memcpy(&word, stream.bytes.data() + offset, 4);
    return word;
}

void set_word(Stream& stream, size_t offset, int32_t word) {
    std::memcpy(stream.bytes.data() + offset, &word, 4);
}

// Two sets: key 1 with 106 (3 units), 107 (flagged, empty), 108 (invalidated); key 2 with 106
// (1 unit); each collapsed to a current level above the first.
struct Sample {
    Sample() : history(8192) {
        history.add_set(1, {106, 107, 108}, {107});
        history.add_set(2, {106});
        // This 2-unit value is replaced after the push below. The collapse drops it, which is why
        // the round trip counts 4 + 2 used units, with nothing for the older value.
        EXPECT_EQ(history.store(1, 0, 106, 2, 5), 0);
        EXPECT_EQ(history_push_level(history.h, 1, UndoReason::element_drag), 0);
        EXPECT_EQ(history.store(1, 0, 106, 3, 6), 0);
        // A value of 0 units takes no heap block, yet it still counts as a value: the restored
        // copy must report one for 107.
        EXPECT_EQ(history.store(1, 0, 107, 0, 0), 0);
        EXPECT_EQ(history_mark_variable(history.h, 1, 0, 108, true), 0);
        EXPECT_EQ(history.store(2, 0, 106, 1, 7), 0);
        EXPECT_EQ(history_push_level(history.h, 2, UndoReason::wheel_step), 0);
        history_collapse_all(history.h);
        history_dump_layout(history.h, &layout);
        EXPECT_EQ(history_dump(history.h, write_stream, &stream), 0);
    }
    History history;
    HistoryLayout layout{};
    Stream stream;
};

// Restores the stream into a fresh block of `size` bytes.
int restore(Stream stream, const HistoryLayout& layout, History& into, bool with_read = true) {
    // The stream is taken by value, so reading moves the position of a copy and the caller can
    // restore the same stream again from its start.
    return history_restore(into.h, layout, with_read ? read_stream : nullptr, &stream);
}

void expect_empty(History& history, int32_t size) {
    EXPECT_EQ(history.h->set_count, 0);
    EXPECT_EQ(history.h->size, size);
    // The block holds 36 bytes of header, one 4-byte set word for each 32 bytes after it, and a
    // heap of 8-byte units in the rest. For 8192 bytes that is 254 words and 7140 / 8 = 892 units.
    EXPECT_EQ(history.h->heap_size, (size - 4 * ((size - 36) / 32) - 36) / 8);
    // An empty heap is a single free block, whose own header takes the one unit missing here.
    EXPECT_EQ(history.free_units(), history.h->heap_size - 1);
}

TEST(HistoryImage, RoundTripIntoALargerBlock) {
    Sample sample;
    const HistoryLayout& layout = sample.layout;
    // A set of n variables takes 5 + 2n words and 16 level rows of n + 1 words, a reason and one
    // reference per variable: 75 words for three variables, 39 for one.
    const int32_t set_words = (5 + 6 + 4 * 16) + (5 + 2 + 2 * 16);
    EXPECT_EQ(layout.header_bytes, 28 + 4 * set_words);
    // Each stored value costs one header unit besides its data.
    EXPECT_EQ(layout.used_units, (1 + 3) + (1 + 1));
    EXPECT_EQ(layout.set_count, 2);
    ASSERT_EQ(sample.stream.bytes.size(), size_t(layout.header_bytes + 8 * layout.used_units));
    EXPECT_EQ(word_at(sample.stream, 0), layout.header_bytes + 8 * layout.used_units);
    EXPECT_EQ(word_at(sample.stream, 16), layout.used_units);

    History copy(16384);
    ASSERT_EQ(restore(sample.stream, layout, copy), 0);
    EXPECT_EQ(copy.h->size, 16384);
    EXPECT_EQ(copy.h->capacity, (16384 - 36) / 32);
    EXPECT_EQ(copy.h->set_count, 2);
    EXPECT_EQ(copy.h->compacted, 1);
    // Starts at set 1 and runs on through set 2, 114 words in all. The heap references are among
    // them, so they must not depend on the size or address of the block.
    EXPECT_EQ(std::memcmp(copy.set(1), sample.history.set(1), 4 * size_t(set_words)), 0);
    EXPECT_EQ(history_level_reason(copy.h, 1), UndoReason::element_drag);
    EXPECT_EQ(history_level_reason(copy.h, 2), UndoReason::wheel_step);
    int32_t id = 0;
    ASSERT_EQ(history_variable_at(copy.h, 1, 1, true, &id), 0);
    EXPECT_EQ(id, 108);  // 107 kept its flag
    EXPECT_EQ(copy.read(1, 0, 106, 6), 3);
    EXPECT_EQ(copy.read(1, 0, 107, 0), 0);
    EXPECT_TRUE(history_has_value(copy.h, 1, 0, 107));
    EXPECT_TRUE(history_is_invalidated(copy.h, 1, 0, 108));
    EXPECT_EQ(copy.read(2, 0, 106, 7), 1);
    EXPECT_EQ(copy.free_units(), copy.h->heap_size - layout.used_units - 1);
    copy.expect_heap_invariant();
    EXPECT_EQ(copy.store(2, 0, 106, 1000, 8), 0);  // the rest of the heap is free
}

TEST(HistoryImage, RoomChecksAndReadFailures) {
    Sample sample;
    History room(8192);
    EXPECT_EQ(restore(sample.stream, sample.layout, room, false), 0);
    EXPECT_EQ(room.h->set_count, 0);  // without a callback nothing is read

    std::vector<uint64_t> small(8192 / 8);
    VariableHistory* tiny = nullptr;
    ASSERT_EQ(history_init(&tiny, small.data(), 8192), 0);
    HistoryLayout too_big = sample.layout;
    // One unit too many: the header's 484 bytes round up to 61 units, and 61 + 964 = 1025, where
    // the block has 1024.
    too_big.used_units = 1024 - (too_big.header_bytes + 7) / 8 + 1;
    EXPECT_EQ(history_restore(tiny, too_big, nullptr, nullptr), mverr::varTooLargeForUndo);

    for (int failing_read : {0, 1}) {
        History into(8192);
        Stream stream = sample.stream;
        // Whether the first or the second read fails, the target must come out as a whole empty
        // history and not keep what was already read.
        stream.reads_left = failing_read;
        EXPECT_EQ(history_restore(into.h, sample.layout, read_stream, &stream), err::init);
        expect_empty(into, 8192);
    }

    History writer(8192);
    EXPECT_EQ(history_dump(writer.h, refuse_write, nullptr), err::ioErr);
}

TEST(HistoryImage, DamagedStoredFormsLeaveAnEmptyHistory) {
    Sample sample;
    // The stored header is 7 words, so set 1 starts at byte 28 and set 2 follows its 75 words at
    // byte 328.
    const size_t sets = 28, set2 = sets + 4 * (5 + 6 + 4 * 16);
    const size_t row0 = sets + 4 * (5 + 6);  // set 1, level 0: reason, 106, 107, 108
    const size_t heap = size_t(sample.layout.header_bytes);
    // References count 8-byte units from the start of the heap, so this block's count is the word
    // at heap + 8 * ref106 and its length the word after it.
    const int32_t ref106 = word_at(sample.stream, row0 + 4);
    const struct {
        const char* what;
        size_t offset;
        int32_t word;
    } cases[] = {
        {"stored size", 0, word_at(sample.stream, 0) + 8},
        {"levels per set 17", 4, 17},
        {"levels per set 0", 4, 0},
        {"set count", 12, 3},
        {"used units", 16, sample.layout.used_units - 1},
        {"set size disagrees with n", sets, 5 + 6 + 4 * 16 - 1},
        {"variable count disagrees with the size", sets + 8, 2},
        {"no level in use", sets + 12, 0},
        {"17 levels in use", sets + 12, 17},
        {"current level outside the levels", sets + 16, 1},
        {"negative current level", sets + 16, -1},
        {"reference inside a block", row0 + 4, ref106 + 1},
        {"reference past the used units", row0 + 4, sample.layout.used_units},
        {"reference below -3", row0 + 8, -4},
        {"second set's size", set2, 5 + 2 + 2 * 16 + 1},
        {"count above its references", heap + 8 * size_t(ref106), 2},
        {"count of a free block", heap + 8 * size_t(ref106), 0},
        {"block longer than the used units", heap + 8 * size_t(ref106) + 4, 6},
    };
    for (const auto& c : cases) {
        Stream damaged = sample.stream;
        // The layout passed in stays the good one and 16384 bytes leave ample room, so the failure
        // comes from the altered word and not from a room check.
        set_word(damaged, c.offset, c.word);
        History into(16384);
        EXPECT_EQ(restore(damaged, sample.layout, into), err::init) << c.what;
        expect_empty(into, 16384);
    }
    HistoryLayout bad = sample.layout;
    // 486 bytes is no whole number of 4-byte words. Here the stream is good and the layout is what
    // disagrees.
    bad.header_bytes += 2;
    History into(16384);
    EXPECT_EQ(restore(sample.stream, bad, into), err::init);
}

TEST(HistoryImage, RestoredSetsAndHeapMustFitTheNewLayout) {
    History writer(65536);
    std::vector<int32_t> ids;
    for (int32_t id = 106; id < 146; ++id) ids.push_back(id);
    writer.add_set(1, ids);
    for (int32_t id : ids) ASSERT_EQ(writer.store(1, 0, id, 1, uint64_t(id)), 0);
    HistoryLayout layout;
    history_dump_layout(writer.h, &layout);
    Stream stream;
    ASSERT_EQ(history_dump(writer.h, write_stream, &stream), 0);
    // 40 variables make 5 + 80 + 16 * 41 = 741 words, and their 40 blocks of 2 units add 640 bytes
    // to the 2992 of the header.
    EXPECT_EQ(layout.header_bytes, 28 + 4 * 741);
    EXPECT_EQ(stream.bytes.size(), 3632u);

    History fits(32768);
    ASSERT_EQ(restore(stream, layout, fits), 0);
    for (int32_t id : ids) EXPECT_EQ(fits.read(1, 0, id, uint64_t(id)), 1);
    // 741 set words do not fit the 254 of an 8192-byte block, small as the stored form is.
    History sets_too_big(8192);
    // The room check gives the same answer with and without a read callback, so a caller can ask
    // before any data is read.
    EXPECT_EQ(restore(stream, layout, sets_too_big, false), mverr::varTooLargeForUndo);
    EXPECT_EQ(restore(stream, layout, sets_too_big), mverr::varTooLargeForUndo);

    // A large heap with few set words: the stored form fits the bytes of the block, but the
    // block's own set area leaves its heap shorter than the used units.
    History heavy(65536);
    heavy.add_set(1, {106});
    ASSERT_EQ(heavy.store(1, 0, 106, 5000, 9), 0);
    history_dump_layout(heavy.h, &layout);
    Stream heavy_stream;
    ASSERT_EQ(history_dump(heavy.h, write_stream, &heavy_stream), 0);
    // Here 184 header bytes make 23 units, and with 5001 used units the block is 40192 bytes. Its
    // own set area takes 1254 words, which leaves a heap of 4392 units, fewer than the 5001
    // needed.
    const int32_t exact = 8 * ((layout.header_bytes + 7) / 8 + layout.used_units);
    History cramped(exact);
    EXPECT_EQ(restore(heavy_stream, layout, cramped), mverr::varTooLargeForUndo);
    EXPECT_EQ(cramped.h->set_count, 0);
    History roomy(65536);
    ASSERT_EQ(restore(heavy_stream, layout, roomy), 0);
    EXPECT_EQ(roomy.read(1, 0, 106, 9), 5000);
}

}  // namespace
}  // namespace mervato
