// The application engine allocates nothing: this program counts every call of the global
// operator new while a subplot record is fitted, zoomed, panned, turned by the camera and
// projected, while a name table is filled, searched and resized, and while an engine is created,
// set up, filled with names, reset and re-split, and while an application is parsed, instances are
// created and deleted and an application is initialised, redrawn, sent a key, given idle time
// and stepped back, while handlers' standard values are read and written, while an application
// is compiled from its source, dumped into an image and restored from it, while the application
// built-ins call a public handler, move a root, ask a dialog and open a figure, and while
// subplots are selected, their options changed and their layout read and set through the
// built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/allocation_counter.h"
#include "mv/compile_source.h"
#include "mv/mv.h"
#include "mv/name_table.h"
#include "mv/subplot_builtins.h"
#include "mv/xdata.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::allocations;

// The same record goes through two passes, first flat with null z data, then initialised again and
// switched to 3D. Data and results stay in arrays on the stack, so nothing here adds to the count
// on its own.
TEST(NoAllocation, SubplotFitCameraZoomAndProjection) {
    Subplot s;
    // Subplot s starts with indeterminate bytes. Zeroing it gives a known value to any field that
    // scale_init_3d might leave alone.
    std::memset(&s, 0, sizeof s);
    double xs[64], ys[64], zs[64], px[64], py[64], depth[64];
    for (int i = 0; i < 64; ++i) {
        xs[i] = i;
        ys[i] = i * 0.5;
        zs[i] = 64 - i;
    }
    // The counter covers the whole program and is never reset here, so each test compares two
    // readings. What ran before this line, the test framework included, drops out of the
    // difference.
    const long before = allocations.load();
    scale_init_3d(&s);
    scale_set_frame(&s, 0, 640, 0, 480);
    scale_set_margins(&s, 5, 0.5, 1.5, 1.5);
    scale_extend_limits_by_data(&s, xs, ys, nullptr, 64);
    scale_zoom_to_rect(&s, 100, 300, 100, 300);
    scale_zoom_out_rect(&s, 320, 240);
    scale_pan(&s, 10, -5);
    scale_project_points_3d(&s, xs, ys, nullptr, 64, px, py, depth);
    subplot_set_title(&s, "title", -1);

    // Initialising again starts the 3D pass from fresh scales instead of the limits, zoom and pan
    // left by the flat pass.
    scale_init_3d(&s);
    scale_set_3d(&s, true);
    scale_extend_limits_by_data(&s, xs, ys, zs, 64);
    camera_set_view_angle(&s, 30);
    camera_orbit(&s, 0.3, 0.2);
    camera_pan(&s, 0.1, 0.1);
    camera_roll(&s, 0.2);
    scale_project_points_3d(&s, xs, ys, zs, 64, px, py, depth);
    EXPECT_EQ(allocations.load() - before, 0);
}

TEST(NoAllocation, NameTable) {
    // The block is aligned to 8 bytes and twice the size first given to the table, so the later
    // resize can grow it in place.
    alignas(8) unsigned char block[4096];
    auto* table = reinterpret_cast<MVNameTable*>(block);
    // The expectations below run inside the counted stretch. That works while they pass; a failing
    // one builds its message on the heap and can make the final count fail as well.
    const long before = allocations.load();
    int32_t id = 0;
    const char* name = nullptr;
    // With an 8-byte header and 32 bytes an entry, 2048 bytes give (2048 - 8) / 32 = 63 entries,
    // enough for the 47 standard variables and the two names added below.
    EXPECT_EQ(name_table_init(table, 2048), 0);
    EXPECT_EQ(name_table_add_standard_variables(table), 0);
    // The name has 37 bytes, so this takes the path where a name is cut to its first 28, here
    // "a_name_longer_than_twenty_ei". Length 0 means up to the NUL.
    EXPECT_EQ(name_table_add(table, "a_name_longer_than_twenty_eight_bytes", 0, &id), 0);
    EXPECT_EQ(name_table_add_with_id(table, 4000, "other", 5), 0);
    EXPECT_EQ(name_table_find(table, "_idleamount", 0, &id), 0);
    EXPECT_EQ(name_table_name(table, 4000, &name), 0);
    // Capacity rises from 63 to 127, since (4096 - 8) / 32 is 127 with a remainder. The entries
    // stay in the same block.
    EXPECT_EQ(name_table_resize(table, 4096), 0);
    EXPECT_EQ(allocations.load() - before, 0);
}

// Static storage, so the address given to the clock setter stays valid for as long as an engine
// may hold it.
double timer_slots[6];
// The clock stands still at 0, which keeps the test independent of real time.
double read_clock(void*, int, int) {
    return 0;
}
int no_break(intptr_t) {
    return 0;
}

// Results are kept in locals and checked after the second reading of the counter, so no
// expectation runs inside the counted stretch.
TEST(NoAllocation, EngineCreationSettersNamesResetAndReSplit) {
    // Whole 64-bit words give the alignment, and the extra word makes up for the division rounding
    // down: 1001 bytes would give 126 words, or 1008 bytes. The vector itself allocates, so it
    // must come before the count starts.
    std::vector<uint64_t> first(kMinimumMVBlock / 8 + 1);
    MVEngineContext* holder = nullptr;
    int device = 0;
    int32_t id = -1;
    const long before = allocations.load();
    const int created = mv_create(&holder, first.data(), kMinimumMVBlock, "utf-8", 2);
    mv_set_break_callback(holder, &no_break, 0);
    mv_set_clock_callback(holder, &read_clock, timer_slots, sizeof(double));
    mv_set_window_callbacks(holder, nullptr, nullptr, nullptr);
    mv_set_graphics_user(holder, &device);
    mv_set_source_charset(holder, 'u');
    mv_set_trust_options(holder, 4, false);
    mv_set_display_options(holder, 's', 5, 'i', false, 80, true);
    mv_set_default_restricted(holder, true);
    mv_set_mouse_rate_interval(holder, 0.1);
    // The name table lies inside the engine's own block. This pointer is used for the add and the
    // find and no more once the reset and re-split have run.
    auto* names = reinterpret_cast<MVNameTable*>(mv_segment(holder, kNameSegment));
    const int added = name_table_add(names, "alpha", -1, &id);
    const int found = name_table_find(names, "alpha", -1, &id);
    const int reset = mv_reset_state(holder, true);
    // The holder goes in by address because the call may replace it. The check against
    // first.data() below shows that the engine still starts at its original block.
    const bool split = mv_grow(&holder, 3);
    const long counted = allocations.load() - before;
    EXPECT_EQ(created, 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(reset, 0);
    EXPECT_TRUE(split);
    EXPECT_EQ(static_cast<void*>(holder), first.data());
    EXPECT_EQ(counted, 0);
}

TEST(NoAllocation, ParseInstancesAndInitialisation) {
    // 2 MiB, held as 262144 words. Block and source text are both built before the count starts,
    // as each takes heap memory.
    const size_t size = size_t{2} << 20;
    std::vector<uint64_t> block(size / 8);
    const std::string text =
        "title \"t\"\nvariables a b\ninit (a) = 1\nmake (b) = [1 2 3]'\nfigure \"F\"\n"
        "mousedown 1 (a) = 2\nbeginmenu \"m\"\nmenu \"x\" _enable(1) f\nendmenu\nkeydown \"up\" g\n";
    MVEngineContext* holder = nullptr;
    const long before = allocations.load();
    const int created = mv_create(&holder, block.data(), size, "utf-8", 2);
    const int header = mv_write_file_header(holder, 0, 0, "app.mv", 6);
    MVCompileState state;
    // The state is given a pointer to the text and its length, not a string object, so the text
    // has to outlive the parse.
    mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()), 0, true);
    // Both the engine pointer and the state go in by address. Every later call reads holder
    // afresh, so a pointer replaced during the parse would be picked up.
    const int parsed = mv_parse_statements(&holder, &state);
    int32_t id = -1;
    // An extra instance is created and deleted again before instance 0 is initialised, so both
    // paths are counted without changing what follows.
    const int made = instance_new(holder, &id);
    instance_delete(holder, id);
    const int initialised = mv_init_instance(&holder, 0);
    const long counted = allocations.load() - before;
    EXPECT_EQ(created, 0);
    EXPECT_EQ(header, 0);
    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(counted, 0);
}

// Event values, the subplot parameter, the handler-context built-ins and the data text in both
// directions.
TEST(NoAllocation, StandardValuesBuiltInsAndDataText) {
    const size_t size = size_t{2} << 20;
    std::vector<uint64_t> block(size / 8);
    // Must outlive the event reads below: the event record is given the address of these bytes,
    // not a copy.
    const std::string incoming = "%MV xdata \"p\"\r\n{[0.1, 0.25], 'a'}";
    char outgoing[512];
    MVEngineContext* holder = nullptr;
    const long before = allocations.load();
    const int created = mv_create(&holder, block.data(), size, "utf-8", 2);
    EngineContext* lang = mv_language(holder);
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(holder, kHistorySegment));
    // An instance's set of variables, as an application's instance has it.
    if (!history_has_variable(history, 0, 101)) {
        history_add_set(history, 0);
        history_add_variable(history, 0, 101, false);
    }
    history_reset_levels(history, 0);
    // Sets the low fifteen bits, so the loop below reads the event values with all of those bits
    // on.
    holder->event.valid = 0x7FFF;
    holder->event.data = incoming.data();
    holder->event.data_length = static_cast<int32_t>(incoming.size());
    // Each call that goes wrong adds 1, which leaves a single check for after the count. The total
    // tells how many failed, not which.
    int failures = 0;
    // Runs from _z (id 2) to _xdatatype (id 38). Each value is dropped straight after its push, so
    // the stack does not grow over the 37 rounds.
    for (int32_t id = 2; id <= 38; ++id) {
        failures += push_event_value(holder, 0, id, 0) != 0;
        drop_below(lang, 0, 1);
    }
    // The 5 is the input of the set call. The get call then leaves a value of its own, which the
    // drop removes.
    failures += push_real(lang, 5) != 0;
    failures += instance_set_subplot_param(holder, 0, 2) != 0;
    failures += instance_get_subplot_param(holder, 0, 2, 0) != 0;
    drop_below(lang, 0, 1);
    for (const char* name : {"_kz", "_p0", "_event", "_key", "_width", "_xdata", "firstrun"}) {
        int32_t position = -1;
        const ExtensionEntry* row = find_extension_by_name(lang, name, nullptr, 0, &position);
        // The null test comes first and short-circuits, so a name without a row counts as a
        // failure instead of being called. The handler gets its number of inputs, here 0, and then
        // of outputs, here 1.
        failures +=
            row == nullptr || handler_as<BuiltinHandler>(*row)(lang, 0, 1, &holder->call) != 0;
        drop_below(lang, 0, 1);
    }
    // The string is the one input of "_msg", which is called below with 1 input and 0 outputs.
    failures += push_string(lang, -1, "status") != 0;
    int32_t position = -1;
    failures += handler_as<BuiltinHandler>(*find_extension_by_name(lang, "_msg", nullptr, 0,
                                                                   &position))(
                    lang, 1, 0, &holder->call) != 0;
    double* re = nullptr;
    int32_t length = 0;
    failures += push_matrix(lang, 2, 3, &re, nullptr) != 0;
    // The matrix is filled in place through the pointer that push_matrix hands back, 2 x 3 = 6
    // elements. Thirds such as 0.333... have no finite decimal form, so the number writer has real
    // work to do.
    for (int k = 0; k < 6; ++k) re[k] = k / 3.0;
    failures += store_xdata_output(holder, 37, false, 0, -1, outgoing, 512, &length) != 0;
    length = 0;
    // This time a string lies beneath the matrix on the stack, and the store call below has its
    // flag set to true.
    failures += push_string(lang, -1, "mat") != 0;
    failures += push_matrix(lang, 2, 3, &re, nullptr) != 0;
    // re was set anew by the second push_matrix, so this fills the new matrix and not the earlier
    // one.
    for (int k = 0; k < 6; ++k) re[k] = k / 3.0;
    failures += store_xdata_output(holder, 37, true, 0, 3, outgoing, 512, &length) != 0;
    failures += store_xdata_output(holder, 38, false, 0, 3, outgoing, 512, &length) != 0;
    const long counted = allocations.load() - before;
    EXPECT_EQ(created, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counted, 0);
}

TEST(NoAllocation, RedrawKeysIdleAndUndo) {
    const size_t size = size_t{2} << 20;
    std::vector<uint64_t> block(size / 8);
    // The key and idle handlers give a different values, 2 and then 3, so there are changes for
    // the undo to step back over. The watch handler writes b.
    const std::string text =
        "variables a b\nmake (b) = a\nfigure \"F\"\ndraw deal(1)\nkeydown \"u\" (a) = 2\n"
        "idle (a) = 3\nwatch _all (b) = 1\n";
    MVEngineContext* holder = nullptr;
    const long before = allocations.load();
    mv_create(&holder, block.data(), size, "utf-8", 2);
    mv_write_file_header(holder, 0, 0, "app.mv", 6);
    MVCompileState state;
    mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()), 0, true);
    const int parsed = mv_parse_statements(&holder, &state);
    const int initialised = mv_init_instance(&holder, 0);
    // Set by hand after initialisation, because the instance has to exist before it can be looked
    // up.
    mv_find_instance(holder, 0)->idle_enabled = 1;
    // The application's draw record, which the layout shows in subplot 0.
    int32_t draw = -1;
    // The search starts from -1, before the first record, and moves draw on to a draw record. The
    // check that draw is at least 0 shows that one was found.
    mv_next_record(holder, 0, &draw, kRecordDraw);
    const int drawn = mv_redraw(&holder, 0);
    const int key = mv_key_down(&holder, 0, 'u');
    const int idle = mv_idle(&holder, 0, true);
    // Comes after the key and the idle call, so that there is a change to go back to.
    const int undone = mv_undo(&holder, 0);
    const long counted = allocations.load() - before;
    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(key, kStatusRepaint);
    EXPECT_EQ(idle, kStatusRepaint);  // the named figure is drawn again
    EXPECT_EQ(undone, kStatusRepaint);
    EXPECT_GE(draw, 0);
    EXPECT_EQ(counted, 0);
}

// An image written into and read from a buffer set aside before the count starts.
struct ImageBuffer {
    // Sized by the user of the struct before any write. The callbacks never extend it, as growing
    // would allocate and spoil the count.
    std::vector<char> bytes;
    // One cursor serves both directions: the number of bytes written, then the place of the next
    // read. It has to go back to 0 between the two.
    size_t at = 0;
    static bool write(const void* data, int32_t n, void* user) {
        auto* b = static_cast<ImageBuffer*>(user);
        // A block that does not fit is refused whole and the cursor stays put: with 12 bytes, at =
        // 10 and n = 4, 14 > 12 answers false.
        if (b->at + static_cast<size_t>(n) > b->bytes.size()) return false;
        std::memcpy(b->bytes.data() + b->at, data, static_cast<size_t>(n));
        b->at += static_cast<size_t>(n);
        return true;
    }
    static bool read(void* data, int32_t n, void* user) {
        auto* b = static_cast<ImageBuffer*>(user);
        // A read past the end fails instead of giving fewer bytes, so an image cut short cannot
        // pass for a complete one.
        if (b->at + static_cast<size_t>(n) > b->bytes.size()) return false;
        std::memcpy(data, b->bytes.data() + b->at, static_cast<size_t>(n));
        b->at += static_cast<size_t>(n);
        return true;
    }
};

TEST(NoAllocation, CompileDumpAndRestore) {
    const size_t size = size_t{2} << 20;
    // Writer and reader are separate engines in separate blocks, so whatever the reader can draw
    // must have come through the image.
    std::vector<uint64_t> writer_block(size / 8), reader_block(size / 8);
    ImageBuffer image;
    image.bytes.resize(size_t{1} << 20);
    // Initialisation runs through the source's own function: init stores n = 3, make computes k =
    // twice(3) = 6, and the figure draws k.
    const std::string text =
        "title \"Point\"\nvariables n k\nfunctions {@\nfunction y = twice(x)\n  y = 2 * x;\n@}\n"
        "init (n) = 3\nmake (k) = twice(n)\nmenu \"Reset\" _enable(n > 0) (n) = 0\n"
        "figure \"F\"\ndraw deal(k)\n";
    const char name[] = "point.mv";
    MVEngineContext* writer = nullptr;
    MVEngineContext* reader = nullptr;
    const long before = allocations.load();
    mv_create(&writer, writer_block.data(), size, "utf-8", 2);
    mv_create(&reader, reader_block.data(), size, "utf-8", 2);
    // The braces value-initialise the request, so members not assigned below do not hold leftover
    // stack bytes.
    MVCompileRequest request{};
    request.holder = &writer;
    request.file_name = name;
    request.file_name_length = -1;
    request.source = text.data();
    request.source_length = static_cast<int32_t>(text.size());
    request.keep_source = true;
    const int compiled = mv_compile_source(&request);
    const int initialised = mv_init_instance(&writer, 0);
    int32_t draw = -1;
    mv_next_record(writer, 0, &draw, kRecordDraw);
    const int dumped = mv_dump(&writer, 0, "hello", 5, true, &ImageBuffer::write, nullptr, &image);
    // Cutting the buffer to the written length makes the reader's bounds check stop at the true
    // end of the image. At its full size, reading too far would succeed and deliver zeros.
    image.bytes.resize(image.at);  // no allocation: the size only shrinks
    image.at = 0;
    const int restored = mv_undump(&reader, nullptr, nullptr, nullptr, &ImageBuffer::read,
                                   nullptr, &image, nullptr, nullptr);
    // The reader is never initialised through mv_init_instance, so this redraw works from what the
    // image restored.
    const int drawn = mv_redraw(&reader, 0);
    const long counted = allocations.load() - before;
    EXPECT_EQ(compiled, 0);
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(dumped, 0);
    EXPECT_EQ(restored, 0);
    EXPECT_EQ(drawn, 0);
    EXPECT_GE(draw, 0);
    EXPECT_EQ(counted, 0);
}

// ---------------------------------------------------------------------------------------------
// The application built-ins: a call of a public handler, movezero, a dialog answered by a
// scripted callback and a figure window.

uint8_t answer_six(const char*, int32_t, const char*, int32_t, char* buffer, int32_t capacity,
                   int32_t* length, uint8_t, uint8_t, void*) {
    // With no buffer or too little room the callback still answers 1 but leaves the buffer and the
    // length untouched.
    if (buffer == nullptr || capacity < 2) return 1;
    // No NUL is written; the length of 1 marks where the answer ends.
    buffer[0] = '6';
    *length = 1;
    return 1;
}
// Reports view 1 for every window without opening one, so the figure built-in can run with no
// display.
int create_window(MVEngineContext*, int32_t, int32_t* view, void*) {
    *view = 1;
    return 1;
}
int window_command(MVEngineContext*, int32_t, int32_t, intptr_t, void*, int32_t, void*) {
    return 0;
}

TEST(NoAllocation, ApplicationBuiltins) {
    const size_t size = size_t{4} << 20;
    std::vector<uint64_t> block(size / 8);
    // Key "m" calls f through its public name with x = 3, which gives a = 4 and b = 5. Keys "z"
    // and "y" differ in their last argument alone, real 5 against complex 1+1i.
    const std::string text =
        "variables a b c d\npublichandler \"pub\" f\n"
        "keydown \"m\" (a, b) = mvcall(0, 'pub', 3)\n"
        "keydown \"z\" (c) = movezero([1 -3 2], 1, 5)\n"
        "keydown \"y\" (c) = movezero([1 -3 2], 1, 1+1i)\n"
        "keydown \"d\" (d) = dialog('p', 5)\n"
        "keydown \"f\" (d) = figure\n"
        "functions {@\nfunction [p, q] = f(x)\np = x + 1;\nq = x + 2;\n@}\n";
    MVEngineContext* holder = nullptr;
    // Creation and the callback setters come before the first reading here, so this count covers
    // compiling, initialising and the five key presses.
    ASSERT_EQ(mv_create(&holder, block.data(), size, "utf-8", 2), 0);
    // Both callback sets must be in place before keys "d" and "f" are sent, as those handlers ask
    // a dialog and open a figure.
    mv_set_dialog_callback(holder, &answer_six, nullptr);
    mv_set_window_callbacks(holder, &create_window, &window_command, nullptr);
    const long before = allocations.load();
    MVCompileRequest request{};
    request.holder = &holder;
    request.file_name = "app.mv";
    request.file_name_length = 6;
    request.source = text.data();
    request.source_length = static_cast<int32_t>(text.size());
    const int compiled = mv_compile_source(&request);
    const int initialised = mv_init_instance(&holder, 0);
    int keys = 0;
    // Each key that answers 10201 adds 1, so the expected total of 5 means that all five handlers
    // gave that status.
    for (int32_t k : {'m', 'z', 'y', 'd', 'f'}) keys += mv_key_down(&holder, 0, k) == 10201;
    const long counted = allocations.load() - before;
    EXPECT_EQ(compiled, 0);
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(keys, 5);
    EXPECT_EQ(holder->instance_count, 2);
    EXPECT_EQ(counted, 0);
}

// The selection, the option queries and commands, and the subplot layout built-ins.
TEST(NoAllocation, SelectionOptionsAndLayoutBuiltIns) {
    const size_t size = size_t{2} << 20;
    std::vector<uint64_t> block(size / 8);
    const std::string text = "variable a\nfigure \"F\"\ndraw deal(1)\nfigure \"G\"\ndraw deal(2)\n";
    MVEngineContext* holder = nullptr;
    const long before = allocations.load();
    mv_create(&holder, block.data(), size, "utf-8", 2);
    mv_write_file_header(holder, 0, 0, "app.mv", 6);
    MVCompileState state;
    mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()), 0, true);
    int failures = mv_parse_statements(&holder, &state) != 0;
    failures += mv_init_instance(&holder, 0) != 0;
    EngineContext* lang = mv_language(holder);
    // The built-ins below are called directly and not from a running handler, so the call record
    // they receive has to be set up here first.
    call_context_init(&holder->call, holder, 0, 1);
    // The names of both figures in the source, separated by a tab. The next call takes this string
    // as its one input, and the one after asks for the selection back.
    failures += push_string(lang, -1, "F\tG") != 0;
    failures += subplots(lang, 1, 0, &holder->call) != 0;
    failures += subplots(lang, 0, 1, &holder->call) != 0;
    // The query leaves two results on the stack and the next call takes them as its two inputs, so
    // the properties are written back as they were read. The position and parameter pairs further
    // down work the same way with one value.
    failures += subplotprops(lang, 0, 2, &holder->call) != 0;
    failures += subplotprops(lang, 2, 0, &holder->call) != 0;
    failures += subplotspring(lang, 0, 1, &holder->call) != 0;
    failures += push_zeros(lang, 2, 6, false) != 0;
    failures += subplotspring(lang, 1, 0, &holder->call) != 0;
    failures += subplotpos(lang, 0, 1, &holder->call) != 0;
    failures += subplotpos(lang, 1, 0, &holder->call) != 0;
    // The width and height are the two inputs of the next call. Because of the ||, the second push
    // is skipped if the first fails, and the pair counts as one failure.
    failures += push_real(lang, 300) != 0 || push_real(lang, 200) != 0;
    failures += subplotsize(lang, 2, 0, &holder->call) != 0;
    failures += subplotparam(lang, 0, 1, &holder->call) != 0;
    failures += subplotparam(lang, 1, 0, &holder->call) != 0;
    // The mask 0b10 has bit 1 alone set, so the current subplot must then be number 1, which the
    // next line checks.
    failures += mv_set_subplot_selection(holder, 0, 0b10, true) != 10201;
    failures += current_subplot(holder, 0) != 1;
    uint32_t common = 0, applicable = 0, differing = 0;
    subplot_get_scale_flags(holder, 0, &common, &applicable, &differing);
    subplot_get_option_flags(holder, 0, &common, &applicable, &differing);
    // In this call and the next, the last number lies within the bits of the one before it: 0x13
    // is bits 0, 1 and 4 with 0x01 as bit 0, and 0x6000 is bits 13 and 14 with 0x2000 as bit 13.
    subplot_set_scale_flags(&holder, 0, 0x13, 0x01);
    subplot_set_option_flags(holder, 0, 0x6000, 0x2000);
    // The answers of the flag, lock and perspective calls are not looked at; they are here for the
    // allocation count.
    subplot_toggle_locked_scale(&holder, 0);
    subplot_set_perspective(&holder, 0, false);
    failures += subplot_set_rect(&holder, 0, 10, 100, 10, 100) != 0;
    failures += mv_select_all_subplots(holder, 0, true) != 10201;
    const long counted = allocations.load() - before;
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counted, 0);
}

}  // namespace
}  // namespace mervato
