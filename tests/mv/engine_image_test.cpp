// The engine image: a compiled and initialised application written with mv_dump and read back
// with mv_undump into a fresh engine, the stream's layout, extensions, growth while restoring,
// the handlers run around it, failing callbacks, and images corrupted piece by piece.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/extension.h"
#include "engine/value_stack.h"
#include "mv/compile_source.h"
#include "mv/mv.h"
#include "mv/host_entries.h"
#include "support/compile_fixture.h"
#include "support/image_store.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "support/test_rows.h"

namespace mervato {
namespace {

using testing::append_record;
using testing::compile_application;
using testing::ImageStore;
using testing::MVTestHost;
using testing::string_words;

// 4 MiB, or 4194304 bytes. Writer and reader share this size where images are compared whole, and
// the tests about room use 1, 8 and 16 MiB instead.
constexpr size_t kBlock = size_t{4} << 20;
// 0x8000000 is 134217728 bytes, or 128 MiB. The dump takes it as an argument and stores it at
// offset 0 of the header, and the restore hands it back, so the tests can follow the same number
// through.
constexpr int32_t kMaximumMemory = 0x8000000;

// An application whose records after the language sections belong to the last section.
const char* const kBody =
    "variables n k\n"
    "init n = 3\n"
    "restore k = n + 1\n"
    "beforedump k = n * 2\n"
    "figure \"Plot\"\n"
    "draw deal(n)\n"
    "mousedown n = n + 1\n";
// Both sections carry the language "en". The second therefore gives a record of kind
// kRecordLanguageAgain, whose word 2 is the offset of a section's record, and the corruption cases
// need such a record to damage.
const char* const kSections =
    "beginlanguage \"English;en\"\n"
    "title \"Point\"\n"
    "endlanguage\n"
    "beginlanguage \"Anglais;en\"\n"
    "endlanguage\n";

// The extra text goes either ahead of the variables line or between the body and the sections,
// never at the end, where its records would fall into the last language section. The position also
// fixes the order of handlers: a restore line in before runs ahead of the body's restore handler,
// one in after runs behind it.
std::string application(const std::string& before = "", const std::string& after = "") {
    return before + kBody + after + kSections;
}

VariableHistory* history_of(MVEngineContext* ctx) {
    return reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
}
MVNameTable* names_of(MVEngineContext* ctx) {
    return reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
}
DisplayStore* store_of(MVEngineContext* ctx) {
    return reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment));
}
// The status of the lookup is dropped and the id starts at -1, so callers recognise a name that
// was found by an id of 0 or more.
int32_t id_of(MVEngineContext* ctx, const char* name) {
    int32_t id = -1;
    name_table_find(names_of(ctx), name, 0, &id);
    return id;
}
// Word index of the first record of the kind in the used words, or -1.
int32_t find_record(MVEngineContext* ctx, int32_t kind, int32_t from = 0) {
    const int32_t* w = mv_record_words(ctx);
    // Word 0 of a record is its kind and word 1 its length in words, counting those two, so adding
    // the length reaches the next record. The argument from must be the start of a record, and the
    // words must be well formed: a length of 0 would keep the loop on the same record.
    for (int32_t i = from; i < ctx->record_words; i += w[i + 1])
        if (w[i] == kind) return i;
    return -1;
}

// Stores x as the variable's value at the current level of the instance's history.
void store_number(MVEngineContext* ctx, int32_t instance, const char* name, double x) {
    EngineContext* lang = mv_language(ctx);
    // The number goes through the language stack, because the history keeps packed values and
    // packing works on a stack entry. Entry 0 is the value just pushed.
    ASSERT_EQ(push_real(lang, x), 0);
    int32_t units = 0;
    ASSERT_EQ(get_packed_size(lang, 0, &units), 0);
    void* data = nullptr;
    // The history only reserves the units here and returns where they lie. The size therefore has
    // to be known beforehand, and the value is packed into that place afterwards; until then the
    // variable has no valid value.
    ASSERT_EQ(history_store_value(history_of(ctx), instance, 0, id_of(ctx, name), units, &data),
              0);
    ASSERT_EQ(pack_value(lang, 0, data), 0);
    // Takes the pushed number off again. A value left on the stack would become part of the
    // language state that a later dump writes.
    drop_below(lang, 0, 1);
}

// The real scalar a variable holds at the current level of the instance's history.
double number(MVEngineContext* ctx, int32_t instance, const char* name) {
    EngineContext* lang = mv_language(ctx);
    int32_t units = 0;
    void* value = nullptr;
    // The checks are EXPECT rather than ASSERT because ASSERT can only leave a void function. If
    // the value cannot be read, -1 comes back, which none of the tests expects.
    double x = -1;
    EXPECT_EQ(history_get_value(history_of(ctx), instance, 0, id_of(ctx, name), &units, &value), 0);
    EXPECT_EQ(push_packed(lang, value), 0);
    EXPECT_EQ(pop_real_scalar(lang, &x), 0);
    return x;
}

// The application set up as a host leaves it before saving: compiled and initialised, a second
// instance, a display list with a focused element, two undo levels, a figure's draw handler
// found, a kept source, and words the image must not carry.
void prepare(MVTestHost& host, const std::string& text = application()) {
    ASSERT_EQ(compile_application(host, text, true, "point.mv").status, 0);
    MVEngineContext* ctx = host.ctx();
    const std::string source = "variables n k";
    // The words after the record's kind and length: a block of the source, then the text itself.
    // The 0 and 9 take in "variables", nine of the thirteen characters of the source, so the
    // corruption cases can set the start to -1 or the second word to 14, one more than there are
    // characters.
    std::vector<int32_t> kept{0, 9, 1};
    const std::vector<int32_t> s = string_words(source);
    kept.insert(kept.end(), s.begin(), s.end());
    append_record(ctx, kRecordSource, kept);
    // Runs the init handler, so n is 3 on the first level of the history. The two levels pushed
    // further down then hold 4 and 5.
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    int32_t second = 0;
    // The second instance gets id 1, which makes the next free id 2. The image then has two
    // instance records, and the order in which they are written can be seen.
    ASSERT_EQ(instance_new(ctx, &second), 0);

    double* data = nullptr;
    int32_t length = 0, capacity = 0;
    // Opens the list of instance 0 for writing in place. The local length runs ahead of the store
    // while elements are added, and the store learns the new length only from the commit.
    ASSERT_EQ(display_store_open(store_of(ctx), 0, &data, &length, &capacity), 0);
    ASSERT_TRUE(display_append_subplot_marker(data, capacity, &length, 0));
    // Seven doubles, the same number added to length after the copy. The two must change together,
    // or the committed list would end inside an element or take in doubles that were never set.
    const double curve[] = {kElementCurve2D, 4, 1, 3, 1.5, 2.5, 3.5};
    std::memcpy(data + length, curve, sizeof curve);
    length += 7;
    display_store_commit(store_of(ctx), 0, data, length);

    // The idle fields as a restore sets them, so that both sides of a round trip compare.
    for (int32_t k = 0; k < ctx->instance_count; ++k) {
        auto* each = reinterpret_cast<MVInstance*>(instance_record(ctx, k));
        each->next_idle_time = -1;
        each->last_idle_start = -1;
    }
    MVInstance* r = mv_find_instance(ctx, 0);
    // The focus is a position in the display list, in doubles. 5 is accepted on restore, while the
    // corruption cases use 6, which lies inside an element.
    r->text_focus = 5;
    // The payload word and the view belong to the running host. Values other than 0 show that the
    // image leaves them out while the writer keeps them.
    r->payload_word = 77;
    r->host_view = 99;
    const int32_t draw = find_record(ctx, kRecordDraw);
    // Offsets of handlers point past the record's kind and length, hence the 2. An offset to the
    // very start of a record is refused on restore, as one of the corruption cases shows.
    r->subplots[0].handler_records[0] = draw + 2;

    // The plot state every redraw keeps, as the reader's redraw after the restore finds it.
    instance_store_plot_state(ctx, 0);
    VariableHistory* history = history_of(ctx);
    // Each push opens an undo level before n changes, so the values stay apart: 3 below, then 4,
    // then 5 on top. With n at 5 the beforedump handler gives k = 10 and the restore handler k =
    // 6, the numbers the tests look for.
    ASSERT_EQ(history_push_level(history, 0, UndoReason::menu_command), 0);
    store_number(ctx, 0, "n", 4);
    ASSERT_EQ(history_push_level(history, 0, UndoReason::menu_command), 0);
    store_number(ctx, 0, "n", 5);
}

// Writes the application of the host into the store. A null text is passed with length 0, and
// without a position callback the last unit of the image holds -1. The answer is the repaint
// status when handlers ran around the write, 0 when there were none, or an error code.
int dump(MVTestHost& host, ImageStore& store, const char* text = "hello", bool collapse = false,
         bool position = true) {
    return mv_dump(host.holder(), kMaximumMemory, text,
                   text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0, collapse,
                   &ImageStore::write, position ? &ImageStore::report_position : nullptr, &store);
}

// What a restore hands back. The starting values of status, text and length are ones that a
// successful restore with the text "hello" does not leave, so an output that was not written shows
// up.
struct Restored {
    int status;
    int32_t maximum;
    const char* text;
    int32_t length;
};

Restored undump(MVTestHost& host, ImageStore& store, bool with_text = true,
                bool with_restart = true, bool with_loader = true) {
    // Reading starts from the first unit each time, so one image can be restored into several
    // engines in turn.
    store.rewind();
    Restored r{-1, 0, nullptr, -1};
    // Each optional callback or output becomes null when its flag is off. The flags let a test
    // show when the restart callback or the extension loader is really needed and when a restore
    // does without it.
    r.status = mv_undump(host.holder(), &r.maximum, with_text ? &r.text : nullptr, &r.length,
                         &ImageStore::read, with_restart ? &ImageStore::restart : nullptr, &store,
                         with_loader ? &ImageStore::load : nullptr, &store);
    return r;
}

// The engine compiles and runs a small application after whatever happened to it.
void expect_usable(MVTestHost& host) {
    // Compiling, running the init handler and evaluating a statement use the records, the history
    // and the language heap in turn, so damage that a failed restore left in one of them would
    // show here.
    EXPECT_EQ(compile_application(host, "variables a\ninit a = 3\n", true, "small.mv").status, 0);
    EXPECT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(host.run("b = 1 + 1;"), 0);
}

// Positions are counted from the end because the language state near the front takes a varying
// number of units, while the tail is fixed: display store, instance records, record words, names,
// history, history heap, text and position. An extension list also lies in front, so it shifts the
// plain indexes but not these.
class EngineImage : public ::testing::Test {
protected:
    // Units of the pieces, counted from the end of an image without extensions.
    size_t unit_from_end(size_t k) const { return image.units.size() - 1 - k; }
    size_t position_unit() const { return unit_from_end(0); }
    size_t text_unit() const { return unit_from_end(1); }
    size_t heap_unit() const { return unit_from_end(2); }
    size_t history_unit() const { return unit_from_end(3); }
    size_t names_unit() const { return unit_from_end(4); }
    size_t words_unit() const { return unit_from_end(5); }
    // Record k of storage order (record n - 1 comes first).
    size_t record_unit(int32_t k) const { return unit_from_end(6 + static_cast<size_t>(k)); }
    // With two instances, record 0 is the sixth unit before the last and record 1 the seventh, so
    // the display store is the eighth.
    size_t store_unit() const { return unit_from_end(6 + static_cast<size_t>(count())); }
    // Read from offset 12 of the header in the image, not from the engine. Once a test has
    // overwritten that field, store_unit() gives another position, while the other helpers do not
    // depend on it.
    int32_t count() const { return image.word<int32_t>(0, 12); }

    MVTestHost writer{kBlock};
    ImageStore image;
};

TEST_F(EngineImage, RoundTripGivesTheWriterState) {
    prepare(writer);
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));

    MVTestHost reader{kBlock};
    const Restored r = undump(reader, image);
    ASSERT_EQ(r.status, 0);
    // The sizes asked for while restoring must agree with the sizes that were written, not merely
    // the resulting state.
    EXPECT_FALSE(image.mismatch);
    EXPECT_EQ(r.maximum, kMaximumMemory);
    EXPECT_EQ(r.length, 5);
    ASSERT_NE(r.text, nullptr);
    EXPECT_STREQ(r.text, "hello");
    // The restore handler (k = n + 1 over the beforedump handler's k = n * 2 of the image) ran
    // once.
    EXPECT_EQ(number(reader.ctx(), 0, "k"), 6);
    EXPECT_EQ(reader.variables_changed_calls, 1);

    // The restored state written again gives the same pieces 5 to 9, word for word, but for
    // the name table's capacity, which a restore sets to its count.
    ImageStore again;
    // This dump has to come before anything below changes the reader. Its beforedump handler sets
    // k back to 2 * 5 = 10, which undoes the 6 of the restore handler and makes the histories
    // comparable.
    ASSERT_EQ(dump(reader, again), static_cast<int>(MVEngineStatus::repaint));
    // Restoring with a text leaves that text on the reader's language stack, so the second image
    // has more units in its language state. Units of the tail are found in it by adding this
    // difference.
    const size_t shift = again.units.size() - image.units.size();  // the text on the stack
    // Offset 0 of the name unit is the capacity. It is the one field expected to differ, so it is
    // copied over before the units are compared.
    again.set<int32_t>(names_unit() + shift, 0, image.word<int32_t>(names_unit(), 0));
    // Runs from the display store through the history heap. The header and the language state are
    // left out because the text on the stack changes the latter.
    for (size_t u = store_unit(); u <= heap_unit(); ++u)
        EXPECT_EQ(again.units[u + shift], image.units[u]) << "unit " << u;
    MVEngineContext* ctx = reader.ctx();
    // Ids 0 and 1 are taken, so the next instance must get 2. A lower number would give two
    // instances the same id.
    EXPECT_EQ(ctx->next_instance_id, 2);
    // The redraw that follows the restore handlers clears the text focus the image held.
    EXPECT_EQ(mv_find_instance(ctx, 0)->text_focus, -1);
    EXPECT_EQ(mv_find_instance(ctx, 0)->payload_word, 0);
    EXPECT_EQ(mv_find_instance(ctx, 0)->host_view, 0);
    int32_t units = 0;
    void* value = nullptr;
    ASSERT_EQ(history_get_value(history_of(ctx), 0, 0, id_of(ctx, "n"), &units, &value), 0);
    ASSERT_EQ(push_packed(mv_language(ctx), value), 0);
    double n = 0;
    ASSERT_EQ(pop_real_scalar(mv_language(ctx), &n), 0);
    EXPECT_EQ(n, 5);
    // Takes back the last undo level. Reading 4 afterwards proves that the image carried the
    // earlier levels and not only the current values.
    ASSERT_EQ(history_step_back(history_of(ctx), 0), 0);
    ASSERT_EQ(history_get_value(history_of(ctx), 0, 0, id_of(ctx, "n"), &units, &value), 0);
    ASSERT_EQ(push_packed(mv_language(ctx), value), 0);
    ASSERT_EQ(pop_real_scalar(mv_language(ctx), &n), 0);
    EXPECT_EQ(n, 4);

    // The name table takes its whole segment after a restore: a new name finds room there.
    const MVNameTable* names = names_of(ctx);
    // A capacity still equal to the count would leave no room for a new name, and compiling the
    // next line's variable would fail.
    EXPECT_GT(names->capacity, names->count);
    EXPECT_EQ(compile_application(reader, "variables fresh\n", false, "second.mv").status, 0);
    EXPECT_GE(id_of(reader.ctx(), "fresh"), 0);
}

TEST_F(EngineImage, EqualStatesGiveEqualImages) {
    prepare(writer);
    // The history is collapsed in all three dumps of this test, so the images compare like with
    // like.
    ASSERT_EQ(dump(writer, image, "hello", true), static_cast<int>(MVEngineStatus::repaint));
    MVTestHost reader{kBlock};
    // The text is not asked for, so nothing extra stays on the reader's stack. The whole images
    // can then be compared, language state included, without shifting any units.
    ASSERT_EQ(undump(reader, image, false).status, 0);
    ImageStore again;
    dump(reader, again, "hello", true);
    // As after any restore, the reader's name table has another capacity than the writer's.
    // Everything else must be equal.
    again.set<int32_t>(names_unit(), 0, image.word<int32_t>(names_unit(), 0));
    EXPECT_EQ(again.units, image.units);

    // Another engine of the size, elsewhere in memory, with the same application.
    MVTestHost other{kBlock};
    prepare(other);
    ImageStore third;
    dump(other, third, "hello", true);
    // The two engines were built the same way but lie at different addresses, so an address or an
    // uncleared byte in the image would make a difference here. The capacity needs no copying this
    // time, since neither engine was restored.
    EXPECT_EQ(third.bytes(), image.bytes());
    // The handle and the payload word are written as 0 and kept in the writer.
    for (int32_t k = 0; k < count(); ++k) {
        // Offsets 8 and 24148 lie within the 24160 bytes of an instance record. Reading them as
        // plain numbers checks the layout of the stream itself, independent of the structure's
        // declaration.
        EXPECT_EQ(image.word<int32_t>(record_unit(k), 8), 0);
        EXPECT_EQ(image.word<int32_t>(record_unit(k), 24148), 0);
    }
    EXPECT_EQ(mv_find_instance(writer.ctx(), 0)->payload_word, 77);
    EXPECT_EQ(mv_find_instance(writer.ctx(), 0)->host_view, 99);
}

TEST_F(EngineImage, FreshEngineAndAppendedFiles) {
    // A fresh engine: instance 0 has no file and no history set yet.
    ASSERT_EQ(dump(writer, image), 0);
    MVTestHost fresh{kBlock};
    EXPECT_EQ(undump(fresh, image).status, 0);
    expect_usable(fresh);

    MVTestHost appended{kBlock};
    // Both files are compiled with the flag off, so the second adds to the first instead of
    // replacing it, and the image has to carry the records of two files one behind the other.
    ASSERT_EQ(compile_application(appended, "variables a\ninit a = 1\n", false, "one.mv").status,
              0);
    ASSERT_EQ(compile_application(appended, application(), false, "two.mv").status, 0);
    ImageStore two;
    ASSERT_EQ(dump(appended, two), static_cast<int>(MVEngineStatus::repaint));
    MVTestHost reader{kBlock};
    ASSERT_EQ(undump(reader, two).status, 0);
    EXPECT_EQ(reader.ctx()->instance_count, 3);
    // An ASSERT, because the comparison below takes its length from the writer and would read past
    // the reader's records if they were shorter.
    ASSERT_EQ(reader.ctx()->record_words, appended.ctx()->record_words);
    EXPECT_EQ(std::memcmp(mv_record_words(reader.ctx()), mv_record_words(appended.ctx()),
                          4 * static_cast<size_t>(appended.ctx()->record_words)),
              0);
}

TEST_F(EngineImage, StreamLayout) {
    prepare(writer);
    MVEngineContext* ctx = writer.ctx();
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));
    // The parts add up to 116 bytes: twelve numbers in the first 48, flags from 48, a number at
    // 52, two styles of 28 bytes at 56 and 84, and flags from 112.
    ASSERT_EQ(image.units[0].size(), 116u);
    ASSERT_EQ(image.units[1].size(), 4u);
    EXPECT_EQ(image.word<int32_t>(1, 0), 0);  // no extension names, no piece of them
    EXPECT_EQ(image.units[position_unit()].size(), 4u);
    // The number that the store's position callback reports. It is written last, and a dump
    // without the callback writes -1 in its place.
    EXPECT_EQ(image.word<int32_t>(position_unit(), 0), 4096);
    EXPECT_EQ(std::string(image.units[text_unit()].begin(), image.units[text_unit()].end()),
              "hello");

    const char* plot = mv_segment(ctx, kPlotSegment);
    // Compacting returns the end of the used part, so the difference from the segment's start is
    // the number of bytes written for the display store. The same difference is checked against
    // the header and against the unit's size.
    const auto end = reinterpret_cast<const char*>(display_store_compact(store_of(ctx)));
    EXPECT_EQ(image.word<int32_t>(0, 0), kMaximumMemory);
    EXPECT_EQ(image.word<int32_t>(0, 4), 5);
    EXPECT_EQ(image.word<int32_t>(0, 8), end - plot);
    EXPECT_EQ(image.word<int32_t>(0, 12), 2);
    EXPECT_EQ(image.word<int32_t>(0, 16), ctx->record_words);
    // A name table takes 8 bytes for its capacity and count and then 32 for each name, so ten
    // names would give 328 bytes.
    EXPECT_EQ(image.word<int32_t>(0, 20), 8 + 32 * names_of(ctx)->count);
    EXPECT_EQ(image.word<int32_t>(0, 24), ctx->segment_size[kHistorySegment]);
    HistoryLayout layout{};
    history_dump_layout(history_of(ctx), &layout);
    EXPECT_EQ(image.word<int32_t>(0, 28), layout.header_bytes);
    EXPECT_EQ(image.word<int32_t>(0, 32), layout.used_units);
    EXPECT_EQ(image.word<int32_t>(0, 36), layout.set_count);
    EXPECT_EQ(image.word<int32_t>(0, 40), 0);
    // The next free instance id, which must lie above every id in use. The corruption cases set it
    // to 1 while instance 1 exists, and that is refused.
    EXPECT_EQ(image.word<int32_t>(0, 44), 2);
    EXPECT_EQ(image.units[0][48], 0);
    // The interaction mode. A restore refuses 0 and 6 here.
    EXPECT_EQ(image.word<int32_t>(0, 52), 1);
    EXPECT_EQ(std::memcmp(image.units[0].data() + 56, &ctx->styles[1], 28), 0);
    EXPECT_EQ(std::memcmp(image.units[0].data() + 84, &ctx->styles[2], 28), 0);
    EXPECT_EQ(image.units[0][112], 1);
    EXPECT_EQ(image.units[store_unit()].size(), static_cast<size_t>(end - plot));
    EXPECT_EQ(image.units[record_unit(0)].size(), static_cast<size_t>(kInstanceRecordBytes));
    EXPECT_EQ(image.word<int32_t>(record_unit(1), 0), 1);  // the newest record comes first
    EXPECT_EQ(image.units[words_unit()].size(), 4u * static_cast<size_t>(ctx->record_words));

    // The reader asks for every unit but the position, one read per write.
    MVTestHost reader{kBlock};
    // Neither callback is needed here: the image names no extension, and a block of the writer's
    // size holds the language state at the first attempt.
    ASSERT_EQ(undump(reader, image, true, false, false).status, 0);
    EXPECT_FALSE(image.mismatch);
    // Reading stops one unit short of the end because the position serves whoever locates the
    // image and is not part of the state.
    EXPECT_EQ(image.next, image.units.size() - 1);

    ImageStore unplaced;
    dump(writer, unplaced, nullptr, false, false);
    // Without a text or a position callback the header says length 0 and the last unit says -1, so
    // a reader can tell a position that was not reported from a real one.
    EXPECT_EQ(unplaced.word<int32_t>(unplaced.units.size() - 1, 0), -1);
    EXPECT_EQ(unplaced.word<int32_t>(0, 4), 0);
}

TEST_F(EngineImage, ExtensionsAreLoadedBeforeTheLanguageState) {
    prepare(writer, application("extension \"alpha\"\nextension \"beta\"\n"));
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));
    // Each name is followed by a semicolon, the last one too: "alpha;" has 6 characters and
    // "beta;" 5, together 11.
    EXPECT_EQ(image.word<int32_t>(1, 0), 11);
    EXPECT_EQ(std::string(image.units[2].begin(), image.units[2].end()), "alpha;beta;");

    MVTestHost reader{kBlock};
    ASSERT_EQ(undump(reader, image).status, 0);
    // Both loads come before the restart, which marks where the language state begins. That is
    // unit 3, after the header, the length of the name list and the names. Loading comes first
    // because the language state may refer to functions of the extensions.
    EXPECT_EQ(image.events,
              (std::vector<std::string>{"load alpha at 3", "load beta at 3", "restart 0 at 3"}));
    MVTestHost unloaded{kBlock};
    // An image that names extensions cannot be restored without a loader, and the refusal has its
    // own code, apart from that of a damaged image.
    EXPECT_EQ(undump(unloaded, image, true, true, false).status, err::illegal);
}

// Loads an extension by installing the table in the user data in front, as the host's loader
// installs a library's.
int install_rows(MVEngineContext* ctx, const char*, int32_t, void* table) {
    return install_extension_table(mv_language(ctx), static_cast<const ExtensionEntry*>(table),
                                   true);
}

TEST_F(EngineImage, RowsEachExtensionInstalledAreRecordedAndCheckedOnRestore) {
    // The first row names the extension and the empty entry ends the table. The row with the name
    // counts and the end does not, so the image records 3 rows.
    const ExtensionEntry packed[] = {extension_row("@beta"), extension_row("xadd", nullptr, 2, 2, 0, 1),
                                     extension_row("xmul", nullptr, 2, 2, 0, 1), ExtensionEntry{}};
    const std::string source = application("extension \"beta\"\n");
    MVCompileRequest request{};
    request.holder = writer.holder();
    request.file_name = "point.mv";
    request.file_name_length = -1;
    request.source = source.data();
    request.source_length = static_cast<int32_t>(source.size());
    request.extension = &install_rows;
    request.extension_user = const_cast<ExtensionEntry*>(packed);
    // Compiled through the request itself, because the loader and the table it installs have to be
    // handed over.
    ASSERT_EQ(mv_compile_source(&request), 0);
    ASSERT_EQ(mv_init_instance(writer.holder(), 0), 0);
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));
    // The flag, then after the names one unit of 12 bytes per name: rows and digest.
    EXPECT_EQ(image.units[0][49], 1);
    EXPECT_EQ(std::string(image.units[2].begin(), image.units[2].end()), "beta;");
    ASSERT_EQ(image.units[3].size(), 12u);
    EXPECT_EQ(image.word<int32_t>(3, 0), 3);

    // Each table gets a new engine, since rows installed by one attempt would still be there for
    // the next. The message is copied into a string before the reader that holds it goes away.
    const auto restore = [&](const ExtensionEntry* table) {
        MVTestHost reader{kBlock};
        image.rewind();
        const int status = mv_undump(reader.holder(), nullptr, nullptr, nullptr, &ImageStore::read,
                                     &ImageStore::restart, &image, &install_rows,
                                     const_cast<ExtensionEntry*>(table));
        return std::pair<int, std::string>(
            status, status == 0 ? "" : mv_error_text(reader.ctx(), status));
    };
    const std::string changed = "beta.so has changed since this application was packed; pack it again";
    // The same three rows in another order. The count stays 3, so only the digest can give this
    // away. The table with a row appended has 4 rows, and the other two keep the count and change
    // one row.
    const ExtensionEntry swapped[] = {packed[0], packed[2], packed[1], ExtensionEntry{}};
    const ExtensionEntry appended[] = {packed[0], packed[1], packed[2],
                                       extension_row("xneg", nullptr, 1, 1, 0, 1), ExtensionEntry{}};
    const ExtensionEntry limits[] = {packed[0], extension_row("xadd", nullptr, 1, 2, 0, 1),
                                     packed[2], ExtensionEntry{}};
    const ExtensionEntry renamed[] = {packed[0], packed[1], extension_row("xmult", nullptr, 2, 2, 0, 1),
                                      ExtensionEntry{}};
    const struct {
        const char* what;
        const ExtensionEntry* table;
        std::pair<int, std::string> result;
    } cases[] = {
        {"as packed", packed, {0, ""}},
        {"rows swapped", swapped, {err::init, changed}},
        {"row appended", appended, {err::init, changed}},
        {"argument limit", limits, {err::init, changed}},
        {"row renamed", renamed, {err::init, changed}},
    };
    for (const auto& c : cases) EXPECT_EQ(restore(c.table), c.result) << c.what;

    // An image written before the rows were recorded: no flag, no unit, no check.
    image.units[0][49] = 0;
    // The flag and the unit have to go together. With the flag cleared and the unit left in, the
    // reader would take the 12 bytes of rows and digest for the start of the language state.
    image.units.erase(image.units.begin() + 3);
    // The swapped table, refused above, passes now, which shows that the flag alone decides
    // whether rows are compared.
    EXPECT_EQ(restore(swapped).first, 0);
}

TEST_F(EngineImage, RestoringNeedsRoomForTheRecords) {
    MVTestHost big{size_t{8} << 20};
    std::string headers;
    for (int k = 0; k < 500; ++k)
        headers += "header \"a header line of fifty characters or so, to fill words\"\n";
    prepare(big, application("", headers));
    // Makes sure the records really are large, over 32768 bytes. Otherwise the refusal below might
    // come from something else, or not come at all.
    ASSERT_GT(4 * big.ctx()->record_words, 1 << 15);
    ASSERT_EQ(dump(big, image), static_cast<int>(MVEngineStatus::repaint));

    // The records do not fit a block of 1 MiB: nothing but the header is read, once.
    MVTestHost small{size_t{1} << 20};
    EXPECT_EQ(undump(small, image).status, mverr::notEnoughMemForMVFile);
    // Two units were read, the header and the length of the name list. The room is checked from
    // the header's counts before the language state is touched, which is why the small engine
    // still works afterwards.
    EXPECT_EQ(image.next, 2u);
    expect_usable(small);

    MVTestHost large{size_t{16} << 20};
    ASSERT_EQ(undump(large, image).status, 0);
    EXPECT_EQ(large.ctx()->record_words, big.ctx()->record_words);
    EXPECT_EQ(std::memcmp(mv_record_words(large.ctx()), mv_record_words(big.ctx()),
                          4 * static_cast<size_t>(big.ctx()->record_words)),
              0);
}

TEST_F(EngineImage, LanguageStateReSplitNeedsTheRestartCallback) {
    MVTestHost writer_16{size_t{16} << 20};
    prepare(writer_16);
    // 300 by 300 doubles are 720000 bytes. That is easy to hold in 16 MiB, but more than the heap
    // gets at first in a block of 4 MiB.
    ASSERT_EQ(writer_16.run("big = zeros(300, 300);"), 0);
    ASSERT_EQ(dump(writer_16, image), static_cast<int>(MVEngineStatus::repaint));

    // The variable does not fit the heap's first share of a block of 4 MiB.
    MVTestHost plain{kBlock};
    // Dividing the block anew means reading the language state again from its start. Without a way
    // to go back in the stream, the restore has to give up with a memory error.
    const int status = undump(plain, image, true, false).status;
    EXPECT_TRUE(err::is_memory_error(status)) << status;
    expect_usable(plain);

    MVTestHost restarting{kBlock};
    ASSERT_EQ(undump(restarting, image).status, 0);
    // Once after the names, then once per re-split, each time back to the language state.
    ASSERT_GE(image.events.size(), 2u);
    // There are no extensions, so the language state begins at unit 2. This first call comes
    // before any of it is read, and the calls with 1 come later, when a new split needs it read
    // again.
    EXPECT_EQ(image.events[0], "restart 0 at 2");
    for (size_t k = 1; k < image.events.size(); ++k)
        EXPECT_EQ(image.events[k].substr(0, 9), "restart 1") << k;
    EXPECT_EQ(restarting.run("assert(isequal(size(big), [300, 300]));"), 0);
}

TEST_F(EngineImage, RestoreHandlersAndIdleState) {
    ASSERT_EQ(testing::install_test_rows(writer), 0);
    // Puts the failing handler first and another one last, so the restore handlers are t_fail(29),
    // k = n + 1 and n = 1 in that order. If the run went on after the failure, k would become 6 or
    // n would become 1.
    prepare(writer, application("restore t_fail(29)\n", "restore n = 1\nidle k = k + 1\n"));
    MVInstance* r = mv_find_instance(writer.ctx(), 0);
    // Values of a handler that was waiting when the image was written. They must not come back: a
    // restored instance starts with mode 0 and both times at -1.
    r->idle_mode = 2;
    r->next_idle_time = 5;
    r->last_idle_start = 6;
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));

    // The first restore handler fails: the others are not run (k keeps the beforedump
    // handler's value, n the one it was written with) and the restore still succeeds.
    MVTestHost reader{kBlock};
    // The reader needs the same test functions as the writer, because the restored handlers call
    // them.
    ASSERT_EQ(testing::install_test_rows(reader), 0);
    ASSERT_EQ(undump(reader, image).status, 0);
    // The beforedump handler stored 2 * 5 = 10 before the write, and no restore handler has
    // replaced it.
    EXPECT_EQ(number(reader.ctx(), 0, "k"), 10);
    EXPECT_EQ(number(reader.ctx(), 0, "n"), 5);
    EXPECT_EQ(reader.variables_changed_calls, 0);
    const std::string report = reader.take_output(2);
    const std::string tail = "in restore handler\r\n";
    // The size is checked first because the subtraction on the next line is unsigned and would
    // wrap around for a shorter report.
    ASSERT_GE(report.size(), tail.size()) << report;
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    const MVInstance* application = mv_find_instance(reader.ctx(), 0);
    const MVInstance* figure = mv_find_instance(reader.ctx(), 1);
    // Only the application has an idle handler, so its state is on and the figure's off. The state
    // follows the handlers, although the waiting times are reset.
    EXPECT_EQ(application->idle_state, kIdleOn);
    EXPECT_EQ(figure->idle_state, kIdleOff);
    for (const MVInstance* k : {application, figure}) {
        EXPECT_EQ(k->idle_mode, 0);
        EXPECT_EQ(k->next_idle_time, -1);
        EXPECT_EQ(k->last_idle_start, -1);
    }
}

TEST_F(EngineImage, DumpRunsHandlersAroundTheWrite) {
    // The restore handler shows the value the beforedump handler stored, in the writer after
    // the write and in an engine restoring the image.
    ASSERT_EQ(testing::install_test_rows(writer), 0);
    prepare(writer, "variables n k\ninit n = 3\nbeforedump k = n * 2\n"
                    "restore fprintf('restored with %d;', k)\nfigure \"Plot\"\ndraw t_log(7)\n");
    // Setting up the application already draws and prints. Clearing both records, and noting the
    // number of changes, leaves only what the dump itself does.
    testing::clear_logged_calls();
    writer.take_output(1);
    const int changes = writer.variables_changed_calls;
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));
    // 10 is 2 * 5 from the beforedump handler. The writer runs its restore handler after the
    // write, so it goes on in the same state as an engine that restores the image.
    EXPECT_EQ(writer.take_output(1), "restored with 10;");
    // The beforedump handler changes k and reports it. The restore handler here only prints, so
    // exactly one more call is expected.
    EXPECT_EQ(writer.variables_changed_calls, changes + 1) << "beforedump ran once";
    EXPECT_EQ(testing::logged_calls().size(), 2u) << "redrawn before and after the write";
    MVTestHost reader{kBlock};
    ASSERT_EQ(testing::install_test_rows(reader), 0);
    testing::clear_logged_calls();
    ASSERT_EQ(undump(reader, image).status, 0);
    EXPECT_EQ(reader.take_output(1), "restored with 10;");
    EXPECT_EQ(testing::logged_calls().size(), 1u) << "the restored instance is redrawn";

    // A failing beforedump handler is reported under its name and does not stop the dump.
    MVTestHost failing{kBlock};
    ASSERT_EQ(compile_application(failing, "variables a\nbeforedump error('full')\n").status, 0);
    ImageStore written;
    EXPECT_EQ(dump(failing, written), static_cast<int>(MVEngineStatus::repaint));
    EXPECT_FALSE(written.units.empty());
    const std::string report = failing.take_output(2);
    // The message of the failed call stands at the very start of the report, and the name of the
    // handler ends it.
    EXPECT_EQ(report.find("full"), 0u) << report;
    const std::string tail = "in beforedump handler\r\n";
    ASSERT_GE(report.size(), tail.size()) << report;
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);

    // Without handlers the answer is 0; without a writer nothing is written.
    MVTestHost plain{kBlock};
    ASSERT_EQ(compile_application(plain, "variables a\n").status, 0);
    ImageStore quiet;
    EXPECT_EQ(dump(plain, quiet), 0);
    // Every callback and the text are null here, and the call still answers 0 instead of failing.
    EXPECT_EQ(mv_dump(plain.holder(), 0, nullptr, 0, false, nullptr, nullptr, nullptr), 0);
}

TEST_F(EngineImage, DumpTakesTheViewSizesFromTheHost) {
    prepare(writer);
    struct Host {
        static int create(MVEngineContext*, int32_t, int32_t*, void*) { return 0; }
        static int command(MVEngineContext*, int32_t instance, int32_t code, intptr_t,
                           void* pointer, int32_t, void*) {
            // The return value tells whether the request was answered. For instance 1 it is 0, so
            // that instance must keep the size it had.
            if (code != 115 || instance != 0) return 0;  // instance 1 gives no size
            auto* size = static_cast<int32_t*>(pointer);
            size[0] = 640;
            size[1] = 480;
            return 1;
        }
    };
    mv_set_window_callbacks(writer.ctx(), &Host::create, &Host::command, nullptr);
    // A mark that must survive: the host gives no size for this instance, so the dump may not
    // overwrite it.
    mv_find_instance(writer.ctx(), 1)->reference_size[0] = 7;
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));
    EXPECT_EQ(mv_find_instance(writer.ctx(), 0)->reference_size[0], 640);
    EXPECT_EQ(mv_find_instance(writer.ctx(), 0)->reference_size[1], 480);
    EXPECT_EQ(mv_find_instance(writer.ctx(), 1)->reference_size[0], 7);
    // The host answers in whole numbers and the record keeps doubles. Finding 640 in the image
    // shows that the sizes are fetched before the records are written.
    EXPECT_EQ(image.word<double>(record_unit(0), offsetof(MVInstance, reference_size)), 640);
}

TEST_F(EngineImage, FailingCallbacks) {
    prepare(writer, application("extension \"alpha\"\n"));
    ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));
    const size_t units = image.units.size();
    // The display store again, as an index: from the last unit, at units - 1, back over the six
    // units behind the records and the two records. Two units before the end lies the history
    // heap, and then the text. The position is never read, so it has no case.
    const size_t store = units - 1 - 6 - 2;
    // Reads failing in the header, the name-list length and the names give 305; reads of the
    // pieces after the language state, 600.
    const std::vector<std::pair<int, int>> reads = {
        {0, err::eof},
        {1, err::eof},
        {2, err::eof},
        {static_cast<int>(store), err::init},
        {static_cast<int>(units - 3), err::init},
        {static_cast<int>(units - 2), err::init}};
    for (const auto& [at, code] : reads) {
        MVTestHost reader{kBlock};
        image.fail_read_at = at;
        EXPECT_EQ(undump(reader, image).status, code) << "read " << at;
        // A failed read can leave a restore half done at any of these points, so the engine is
        // tried after each one and not only at the end.
        expect_usable(reader);
    }
    image.fail_read_at = -1;

    // Writes failing first, in the middle and last give 302; the engine goes on.
    for (int at : {0, static_cast<int>(units / 2), static_cast<int>(units - 1)}) {
        // Each failing dump gets its own store, so the good image stays whole for the comparison
        // below.
        ImageStore failing;
        failing.fail_write_at = at;
        EXPECT_EQ(dump(writer, failing), err::ioErr) << "write " << at;
    }
    ImageStore again;
    ASSERT_EQ(dump(writer, again), static_cast<int>(MVEngineStatus::repaint));
    // The failed dumps leave no trace in the writer. Its n is still 5, and the beforedump handler
    // sets k to 10 again, so the new image equals the first in all units.
    EXPECT_EQ(again.units, image.units);
    expect_usable(writer);
}

// ---------------------------------------------------------------------------------------------
// Corruptions of a valid image: each is refused without touching anything outside the block,
// and the engine is left usable.

class CorruptImage : public EngineImage {
protected:
    void SetUp() override {
        prepare(writer);
        ASSERT_EQ(dump(writer, image), static_cast<int>(MVEngineStatus::repaint));
        // The positions below are looked up in the writer's words and used on the image. That
        // works because the record words are written unchanged, so an index means the same in
        // both.
        ctx = writer.ctx();
        header = 0;
        restore = find_record(ctx, kRecordRestore);
        section = find_record(ctx, kRecordBeginLanguage);
        again = find_record(ctx, kRecordLanguageAgain);
        figure = find_record(ctx, kRecordFigure);
        source = find_record(ctx, kRecordSource);
        title = find_record(ctx, kRecordTitle);
    }
    template <typename T>
    void set_word(int32_t index, T value) {
        // The index counts words, and the image is addressed in bytes.
        image.set<T>(words_unit(), 4 * static_cast<size_t>(index), value);
    }
    void set_header(size_t offset, int32_t value) { image.set<int32_t>(0, offset, value); }
    void set_record(int32_t k, size_t offset, int32_t value) {
        image.set<int32_t>(record_unit(k), offset, value);
    }
    // Gives the history set of the key another key, in the stored sets.
    void rename_set(int32_t key, int32_t other) {
        const size_t end = image.units[history_unit()].size();
        // The stored sets follow the fixed part of the history. Each begins with its size in words
        // and then its key, so the walk multiplies the size by 4 and needs a history unit that is
        // still intact.
        for (size_t at = sizeof(VariableHistory); at + 8 <= end;
             at += 4 * static_cast<size_t>(image.word<int32_t>(history_unit(), at))) {
            if (image.word<int32_t>(history_unit(), at + 4) == key)
                return image.set<int32_t>(history_unit(), at + 4, other);
        }
        FAIL() << "no set of key " << key;
    }
    void set_subplot(size_t offset, int32_t value) {
        // The offset is counted from the first subplot of instance 0. Adding sizeof(Subplot)
        // reaches the second one.
        set_record(0, offsetof(MVInstance, subplots) + offset, value);
    }

    MVEngineContext* ctx = nullptr;
    int32_t header = 0, restore = 0, section = 0, again = 0, figure = 0, source = 0, title = 0;
};

TEST_F(CorruptImage, EveryCorruptionIsRefused) {
    const size_t figure_at = offsetof(Subplot, figure_record);
    const size_t draw_at = offsetof(Subplot, handler_records);
    // The packed code of the restore handler: after function, n_in, n_out and the ids.
    const int32_t* w = mv_record_words(ctx);
    // The record holds its kind and length, the function, the two counts and then one word for
    // each id. With one input and one output the code would start at restore + 7.
    const int32_t code = restore + 5 + w[restore + 3] + w[restore + 4];
    struct Case {
        const char* what;
        std::function<void()> corrupt;
        int expected = err::init;
    };
    // Each case breaks one rule and leaves the rest valid. Some values need arithmetic: 0x20000000
    // words are 2147483648 bytes, one more than a signed 32-bit number holds, and 88884 instances
    // of 24160 bytes just pass 0x7fff0000. A string length of 4 for "Point" puts a "t" where its
    // NUL should be.
    const std::vector<Case> cases = {
        {"negative text length", [&] { set_header(4, -1); }},
        {"negative store bytes", [&] { set_header(8, -8); }},
        {"negative instance count", [&] { set_header(12, -1); }},
        {"negative record words", [&] { set_header(16, -1); }},
        {"negative name bytes", [&] { set_header(20, -40); }},
        {"negative name list", [&] { image.set<int32_t>(1, 0, -1); }},
        {"negative history header", [&] { set_header(28, -1); }},
        {"negative history units", [&] { set_header(32, -1); }},
        {"negative history sets", [&] { set_header(36, -1); }},
        {"records past the piece limit", [&] { set_header(16, 0x20000000); }},
        {"instances past the piece limit", [&] { set_header(12, 0x7fff0000 / 24160 + 1); }},
        {"history past the piece limit", [&] { set_header(32, 0x10000000); }},
        {"store bytes not of doubles", [&] { set_header(8, image.word<int32_t>(0, 8) + 4); }},
        {"name bytes not of entries", [&] { set_header(20, image.word<int32_t>(0, 20) + 4); }},
        {"name list too long", [&] { image.set<int32_t>(1, 0, 32001); }},
        {"next id not above every id", [&] { set_header(44, 1); }},
        {"interaction mode 0", [&] { set_header(52, 0); }},
        {"interaction mode 6", [&] { set_header(52, 6); }},
        {"restricted flag 2", [&] { image.units[0][48] = 2; }},
        {"highlight flag 2", [&] { image.units[0][112] = 2; }},
        {"interaction flag 2", [&] { image.units[0][113] = 2; }},
        {"store run of length 0", [&] { image.set<double>(store_unit(), 8, 0.0); }},
        {"store block past the piece",
         [&] { image.set<double>(store_unit(), 8, 1e6); }},
        {"two instances with one id", [&] { set_record(1, 0, 0); }},
        {"instance id below 0", [&] { set_record(1, 0, -1); }},
        {"record 0 not instance 0", [&] { set_record(0, 0, 1); set_record(1, 0, 0); }},
        {"negative rows", [&] { set_record(0, offsetof(MVInstance, rows), -1); }},
        {"26 subplots",
         [&] {
             // 2 rows by 13 columns make the 26 subplots. Neither number is negative, so it takes
             // more than a check of signs to refuse them.
             set_record(0, offsetof(MVInstance, rows), 2);
             set_record(0, offsetof(MVInstance, columns), 13);
         }},
        {"idle state 3", [&] { set_record(0, offsetof(MVInstance, idle_state), 3); }},
        {"idle mode 3", [&] { set_record(0, offsetof(MVInstance, idle_mode), 3); }},
        {"language not a section",
         [&] { set_record(0, offsetof(MVInstance, language_section), title - header); }},
        {"language -1", [&] { set_record(0, offsetof(MVInstance, language_section), -1); }},
        {"figure offset not a figure", [&] { set_subplot(figure_at, title - header); }},
        {"figure offset -4", [&] { set_subplot(figure_at, -4); }},
        {"draw offset at a record start", [&] { set_subplot(draw_at, figure - header); }},
        {"draw offset of a restore handler", [&] { set_subplot(draw_at, restore + 2); }},
        {"figure offset past the records", [&] { set_subplot(figure_at, 1 << 20); }},
        {"text focus inside an element",
         [&] { set_record(0, offsetof(MVInstance, text_focus), 6); }},
        {"text focus without a list",
         [&] { set_record(1, offsetof(MVInstance, text_focus), 0); }},
        {"first record not a file header", [&] { set_word(0, kRecordTitle); }},
        {"kind 4", [&] { set_word(title, kRecordContents); }},
        {"kind 52", [&] { set_word(title, 52); }},
        {"kind 0", [&] { set_word(title, 0); }},
        {"length 1", [&] { set_word(title + 1, 1); }},
        {"length past the words", [&] { set_word(source + 1, 1000); }},
        {"file header of 11 words", [&] { set_word(1, 11); }},
        {"file header naming no instance", [&] { set_word(2, 9); }},
        {"string past its record", [&] { set_word(title + 2, 400); }},
        {"string without its NUL", [&] { set_word(title + 2, 4); }},
        {"function word -4", [&] { set_word(restore + 2, -4); }},
        {"function word naming no name", [&] { set_word(restore + 2, 99999); }},
        {"negative input count", [&] { set_word(restore + 3, -1); }},
        {"code value too long", [&] { set_word(code + 1, 1 << 20); }},
        {"code value not a function", [&] { set_word(code, 0); }},
        {"code image too long", [&] { set_word(code + 4, 1 << 20); }},
        {"code image damaged", [&] { set_word(code + 5, 0x7fffffff); }},
        {"section offset not a section", [&] { set_word(again + 2, title - header); }},
        {"source block past the source", [&] { set_word(source + 3, 14); }},
        {"source block start negative", [&] { set_word(source + 2, -1); }},
        {"name count above the bytes",
         [&] { image.set<int32_t>(names_unit(), 4, image.word<int32_t>(names_unit(), 4) + 1); }},
        {"two names with one id",
         [&] { image.set<int32_t>(names_unit(), 8 + 32, image.word<int32_t>(names_unit(), 8)); }},
        {"two names with one id below 8192",
         [&] {
             // The entries begin at byte 8 and are 32 bytes long with the id first, so these are
             // the ids of the first two names. This case and the next lie on either side of 8192,
             // because the search for duplicates must work in both ranges.
             image.set<int32_t>(names_unit(), 8, 5000);
             image.set<int32_t>(names_unit(), 8 + 32, 5000);
         }},
        {"two names with one id above 8192",
         [&] {
             image.set<int32_t>(names_unit(), 8, 9000);
             image.set<int32_t>(names_unit(), 8 + 32, 9000);
         }},
        {"name id out of range", [&] { image.set<int32_t>(names_unit(), 8, 1 << 30); }},
        {"history refused", [&] { image.set<int32_t>(history_unit(), 4, 3); }},
        {"instance without history set", [&] { rename_set(1, 77); }},
        {"history value of unknown kind", [&] { image.set<int32_t>(heap_unit(), 8, 0x80); }},
        {"history value too long", [&] { image.set<int32_t>(heap_unit(), 12, 1 << 20); }},
        // The language state's header (unit 2 of an image without extensions).
        {"display precision no format sets", [&] { image.set<int32_t>(2, 60, 2113929216); }},
    };
    // Each refusal's message names what is wrong; a few of them in full.
    const std::map<std::string, std::string> messages = {
        {"interaction flag 2", "Damaged application image: a flag in its header is neither 0 nor 1"},
        {"store run of length 0", "Damaged application image: its display store is damaged"},
        {"idle state 3", "Damaged application image: an instance record is damaged"},
        {"kind 52", "Damaged application image: a record or its handler code is damaged"},
        {"section offset not a section",
         "Damaged application image: a record names a language section that is not there"},
        {"two names with one id", "Damaged application image: its name table is damaged"},
        {"history value too long",
         "Damaged application image: a value of its variable history is damaged"},
        {"display precision no format sets",
         "Damaged state image: display precision 2113929216 is not one that format sets"},
    };
    // The corruptions write into the shared image, so each case starts again from this copy.
    // Without it the damage would add up, and a case could pass because of an earlier one.
    const ImageStore valid = image;
    for (const Case& c : cases) {
        image = valid;
        c.corrupt();
        MVTestHost reader{kBlock};
        const Restored r = undump(reader, image);
        EXPECT_EQ(r.status, c.expected) << c.what;
        // Copied into a string, as the engine is used again below and may then hold another
        // message.
        const std::string text = mv_error_text(reader.ctx(), r.status);
        // True only if the text starts with "Damaged ", so a failure for some unrelated reason
        // with the same code does not count as a refusal.
        EXPECT_EQ(text.rfind("Damaged ", 0), 0u) << c.what << ": " << text;
        if (const auto m = messages.find(c.what); m != messages.end()) {
            EXPECT_EQ(text, m->second) << c.what;
        }
        expect_usable(reader);
    }
    // The valid image itself passes, and so does a 2-by-2 grid whose other subplots keep the
    // offsets creation wrote.
    image = valid;
    MVTestHost reader{kBlock};
    EXPECT_EQ(undump(reader, image).status, 0);
    set_record(0, offsetof(MVInstance, rows), 2);
    set_record(0, offsetof(MVInstance, columns), 2);
    // Offset 0 is the file header and not a figure, yet it is accepted in the second subplot. The
    // check must not be tightened to demand a figure in every subplot.
    set_subplot(sizeof(Subplot) + figure_at, 0);
    MVTestHost grid{kBlock};
    EXPECT_EQ(undump(grid, image).status, 0);
}

}  // namespace
}  // namespace mervato
