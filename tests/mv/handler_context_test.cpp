// What running application code reads of the event that runs it, as handler inputs and through
// the handler-context built-ins; the setters of the status line, cursor and idle timing; and the
// per-subplot parameter kept in `_ppl`.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/lists.h"
#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "engine/value_stack.h"
#include "mv/mv.h"
#include "mv/standard_variables.h"
#include "support/compile_fixture.h"
#include "support/engine_table_rows.h"
#include "support/mv_test_host.h"
#include "support/value_text.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::compile_application;
using testing::first_row;
using testing::MVTestHost;
using testing::push_expression;
using testing::take_source;

// The history functions take variable ids as plain int32_t, so the enumerator is converted once
// here for store_ppl() and ppl().
constexpr int32_t kPpl = static_cast<int32_t>(StandardVariableId::ppl);

// Fixture with one compiled application, instance 0, and an event with known coordinates. call()
// runs a built-in through its table row and input() pushes the same value as a handler input, so a
// test can hold the two paths against each other. Both return source text, and errors come back as
// "#" and the number, so one EXPECT_EQ covers value and failure.
class HandlerContext : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(compile_application(host, "variables a").status, 0);
        // As the dispatch sets it up for a handler of instance 0.
        call_context_init(&host.ctx()->call, host.ctx(), 0, 0);
        // The points 3+4j and 6+8j have the moduli 5 and 10, and the second divided by the first
        // is 2, which is what `_kx`, `_ky` and `_kz` are expected to give. The `valid` mask is not
        // set here: a test that reads these fields has to set it first.
        FigureEvent& ev = event();
        ev.x = 3;
        ev.y = 4;
        ev.x0 = 1;
        ev.y0 = 2;
        ev.z0 = 5;
        ev.x1 = 6;
        ev.y1 = 8;
        ev.z1 = 9;
        ev.q = 0.5;
        ev.q2 = 0.25;
        ev.id = 7;
        ev.nb = 2;
        ev.ix = 3;
        ev.subplot = 0;
    }

    FigureEvent& event() { return host.ctx()->event; }
    MVInstance* instance() { return mv_find_instance(host.ctx(), 0); }
    VariableHistory* history() {
        return reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    }

    // The top value as one-line source text, removed; the stack must hold exactly one more
    // value than `depth`.
    std::string take(int32_t depth) {
        EngineContext* lang = host.lang();
        // The depth counts words, kDescriptorWords for each value. The comparison stands twice
        // because EXPECT_EQ reports a mismatch but goes on; the early return keeps take_source()
        // from running on a stack that has no value or too many.
        EXPECT_EQ(lang->descriptor_top, depth + kDescriptorWords);
        if (lang->descriptor_top != depth + kDescriptorWords) return "<stack>";
        return take_source(lang);
    }

    // Calls the built-in with the arguments already pushed: its value as source text, "" for
    // none, or "#error".
    std::string call(const char* name, int nargin = 0) {
        EngineContext* lang = host.lang();
        const ExtensionEntry* row = first_row(name);
        if (row == nullptr) return "<no row>";
        // The stack height below the arguments. With one argument pushed it is one value lower
        // than the present top, and a built-in that succeeds must end there, plus one value if it
        // returns something.
        const int32_t depth = lang->descriptor_top - nargin * kDescriptorWords;
        // The output count comes from the table row, so a setter, whose row allows no output,
        // takes the "" branch below and a reader goes through take().
        const int nargout = row->max_out;
        const int e = handler_as<BuiltinHandler>(*row)(lang, nargin, nargout, &host.ctx()->call);
        if (e != 0) {
            // A failing built-in leaves its arguments to the caller.
            drop_below(lang, 0, (lang->descriptor_top - depth) / kDescriptorWords);
            return "#" + std::to_string(e);
        }
        if (nargout == 0) {
            EXPECT_EQ(lang->descriptor_top, depth) << name;
            return "";
        }
        return take(depth);
    }

    // What a handler input of the id receives.
    std::string input(int32_t id, int32_t level = 0) {
        // The level is of use for id 31, the subplot parameter, which is kept per history level;
        // the event fields are read with the default 0.
        const int32_t depth = host.lang()->descriptor_top;
        const int e = push_event_value(host.ctx(), 0, id, level);
        if (e != 0) return "#" + std::to_string(e);
        return take(depth);
    }

    int run(const std::string& text) { return testing::run_command(host.lang(), text); }

    // Stores the value of the expression as `_ppl` at the current level.
    void store_ppl(const std::string& expression) {
        // The size has to be known first: history_store_value() reserves that many units and hands
        // back the place, and pack_value() then writes into it. The pushed value stays on the
        // stack until the last line drops it. A failing ASSERT here leaves only this helper, and
        // the calling test goes on.
        ASSERT_EQ(push_expression(host.lang(), expression), 0);
        EngineContext* lang = host.lang();
        int32_t units = 0;
        void* data = nullptr;
        ASSERT_EQ(get_packed_size(lang, 0, &units), 0);
        ASSERT_EQ(history_store_value(history(), 0, 0, kPpl, units, &data), 0);
        ASSERT_EQ(pack_value(lang, 0, data), 0);
        drop_below(lang, 0, 1);
    }

    // `_ppl` at the level as source text, "none" without a value.
    std::string ppl(int32_t level = 0) {
        int32_t units = 0;
        void* data = nullptr;
        if (history_get_value(history(), 0, level, kPpl, &units, &data) != 0) return "error";
        // Zero units is how the history reports a variable without a value; it is not an error, so
        // the two get different texts.
        if (units == 0) return "none";
        const int32_t depth = host.lang()->descriptor_top;
        EXPECT_EQ(push_packed(host.lang(), data), 0);
        return take(depth);
    }

    // The parameter of the subplot as the built-in setter of the dispatch stores it.
    int set_param(int32_t subplot, const std::string& expression) {
        const int32_t depth = host.lang()->descriptor_top;
        EXPECT_EQ(push_expression(host.lang(), expression), 0);
        const int e = instance_set_subplot_param(host.ctx(), 0, subplot);
        // The setter must take the pushed value off the stack even when it stores nothing, as for
        // subplot -1.
        EXPECT_EQ(host.lang()->descriptor_top, depth);
        return e;
    }

    MVTestHost host{size_t{4} << 20};
};

constexpr int32_t kAllFields = 0x3FFF;  // every field but the explicit displacement

TEST_F(HandlerContext, EventValuesAsBuiltInsAndInputs) {
    // The event keeps its numbers throughout; `valid` alone decides whether they count, so `_x`
    // without FE_X is empty although x is still 3. `_rho0` is the root of 1 + 4 and `_theta0` the
    // angle of 1+2j. `_p0` and `_p1` stop at the first missing coordinate: with X1 and Z1 but no
    // Y1, `_p1` is 6, and without X0, `_p0` is empty. `_m` has no empty case and gives false for a
    // mask of 0.
    const struct {
        const char* name;
        int32_t id;
        int32_t valid;
        const char* value;
    } rows[] = {
        {"_z", 2, kAllFields, "3+4j"},
        {"_z", 2, FE_X, "[]"},
        {"_z0", 3, kAllFields, "1+2j"},
        {"_z0", 3, FE_X0, "[]"},
        {"_z1", 4, kAllFields, "6+8j"},
        {"_z1", 4, FE_Y1, "[]"},
        {"_x", 5, FE_X, "3"},
        {"_x", 5, kAllFields & ~FE_X, "[]"},
        {"_x0", 6, FE_X0, "1"},
        {"_x1", 7, FE_X1, "6"},
        {"_y", 8, FE_Y, "4"},
        {"_y0", 9, FE_Y0, "2"},
        {"_y1", 10, FE_Y1, "8"},
        {"_y1", 10, kAllFields & ~FE_Y1, "[]"},
        {"_theta", 11, kAllFields, "0.9272952180016122"},
        {"_theta", 11, FE_X, "[]"},
        {"_theta0", 12, kAllFields, "1.1071487177940904"},
        {"_theta1", 13, kAllFields, "0.9272952180016122"},
        {"_rho", 14, kAllFields, "5"},
        {"_rho0", 15, kAllFields, "2.23606797749979"},
        {"_rho1", 16, kAllFields, "10"},
        {"_rho1", 16, FE_X1, "[]"},
        {"_p0", 17, kAllFields, "[1; 2; 5]"},
        {"_p0", 17, kAllFields & ~FE_Z0, "[1; 2]"},
        {"_p0", 17, FE_X0, "1"},
        {"_p0", 17, kAllFields & ~FE_X0, "[]"},
        {"_p1", 18, kAllFields, "[6; 8; 9]"},
        {"_p1", 18, FE_X1 | FE_Y1, "[6; 8]"},
        {"_p1", 18, FE_X1 | FE_Z1, "6"},
        {"_kx", 19, kAllFields, "2"},
        {"_kx", 19, FE_X1, "[]"},
        {"_ky", 20, kAllFields, "2"},
        {"_kz", 21, kAllFields, "2"},
        {"_kz", 21, FE_X | FE_X1 | FE_Y, "[]"},
        {"_dx", 22, kAllFields, "3"},
        {"_dy", 23, kAllFields, "4"},
        {"_dz", 24, kAllFields, "3+4j"},
        {"_dx", 22, FE_DELTA, "0.5"},
        {"_dy", 23, FE_DELTA, "-1"},
        {"_dz", 24, FE_DELTA, "0.5-1j"},
        {"_dz", 24, FE_X | FE_X1 | FE_Y, "[]"},
        {"_q", 25, FE_Q, "0.5"},
        {"_q", 25, FE_Q | FE_Q2, "[0.5; 0.25]"},
        {"_q", 25, FE_Q2, "[]"},
        {"_m", 26, 0, "false"},
        {"_m", 26, FE_SHIFT, "true"},
        {"_id", 28, kAllFields, "7"},
        {"_id", 28, 0, "[]"},
        {"_nb", 29, kAllFields, "2"},
        {"_nb", 29, 0, "[]"},
        {"_ix", 30, kAllFields, "3"},
        {"_ix", 30, 0, "[]"},
    };
    for (const auto& r : rows) {
        event().valid = r.valid;
        // Without FE_DELTA, `_dx` is x1 - x = 6 - 3. With it, the explicit dx and dy are used
        // instead. They stay set for the later rows, and the `_dz` row that lacks a coordinate
        // must still be empty.
        if (r.valid == FE_DELTA) {
            event().dx = 0.5;
            event().dy = -1;
        }
        EXPECT_EQ(call(r.name), r.value) << r.name << " " << r.valid;
        EXPECT_EQ(input(r.id), r.value) << r.name << " " << r.valid;
    }
}

// The quotient scales its denominator: the plain formula overflows for parts near 1e300. A
// zero denominator gives NaN.
TEST_F(HandlerContext, ComplexRatioKeepsItsRange) {
    event().valid = kAllFields;
    // Here z is 1e300+1e300j and z1 is 1e300-1e300j. With the common factor taken out this is
    // (1-1j)/(1+1j), which is -1j, while the squared modulus of z would be far beyond the range of
    // a double.
    event().x = event().y = event().x1 = 1e300;
    event().y1 = -1e300;
    EXPECT_EQ(call("_kz"), "0-1j");
    event().x = event().y = 0;
    EXPECT_EQ(call("_kz"), "nan");
    EXPECT_EQ(input(21), "nan");
}

TEST_F(HandlerContext, EventKindKeyDescriptorAndSize) {
    const struct {
        int32_t kind;
        const char* name;
    } kinds[] = {{30, "'mousedown'"},  {31, "'mousedrag'"},        {32, "''"},
                 {33, "'mouseup'"},    {34, "'mousedoubleclick'"}, {35, "'mouseover'"},
                 {36, "'mouseout'"},   {37, "'mousescroll'"},      {38, "'dragin'"},
                 {39, "'dragout'"},    {40, "'draw'"},             {7, "''"},
                 {0, "''"}};
    // Kinds 32, 7 and 0 have no event name and give an empty string, not an error.
    for (const auto& k : kinds) {
        event().event_kind = k.kind;
        EXPECT_EQ(call("_event"), k.name) << k.kind;
    }
    // Kind 40 gave 'draw' in the loop above. While script_rerun is set the same kind must read as
    // no event; the flag is cleared again so that the rest of the test is not affected.
    event().event_kind = 40;
    instance()->script_rerun = 1;
    EXPECT_EQ(call("_event"), "''");
    instance()->script_rerun = 0;

    const struct {
        uint16_t key;
        const char* text;
    } keys[] = {{0xF700, "'up'"}, {0xF701, "'down'"}, {0xF702, "'left'"}, {0xF703, "'right'"},
                {0x41, "'A'"},    {0, "''"}};
    // The four codes from 0xF700 on are turned into arrow names, an ordinary code such as 0x41
    // stays a character, and 0 stands for no key.
    for (const auto& k : keys) {
        event().key = k.key;
        EXPECT_EQ(call("_key"), k.text) << k.key;
        EXPECT_EQ(input(32), k.text) << k.key;
    }
    // A key above 0x7F is one character, not its UTF-8 bytes.
    event().key = 0xE9;
    // The built-in is called directly because call() would turn the result into source text; here
    // the value itself has to stay on the stack to be measured. In UTF-8 the character 0xE9 would
    // take two bytes, so a length of 1 tells the two apart.
    const int32_t depth = host.lang()->descriptor_top;
    const ExtensionEntry* key = first_row("_key");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(handler_as<BuiltinHandler>(*key)(host.lang(), 0, 1, &host.ctx()->call), 0);
    int32_t ndims = 0;
    int32_t dims[16] = {};
    int32_t numel = 0;
    ASSERT_EQ(get_dims(host.lang(), 0, &ndims, dims, &numel), 0);
    EXPECT_EQ(numel, 1);
    int32_t length = 0;
    ASSERT_TRUE(is_string(host.lang(), 0));
    char text[4] = {};
    ASSERT_EQ(get_string_into(host.lang(), 0, text, 4, &length), 0);
    EXPECT_EQ(length, 1);
    // Where char is signed the byte reads as -23, so it is cast before it is compared with 0xE9.
    EXPECT_EQ(static_cast<uint8_t>(text[0]), 0xE9);
    drop_below(host.lang(), 0, 1);
    EXPECT_EQ(host.lang()->descriptor_top, depth);

    event().number = 4;
    EXPECT_EQ(call("_fd"), "4");
    EXPECT_EQ(input(33), "4");
    EXPECT_EQ(input(34), "'notimplemented'");

    // With zeros in the first and last places, the width comes out as the second number and the
    // height as the third.
    double* view = instance()->view_rect;
    view[0] = 0;
    view[1] = 640;
    view[2] = 480;
    view[3] = 0;
    EXPECT_EQ(call("_width"), "640");
    EXPECT_EQ(call("_height"), "480");
    // A copy of the current driver with just the scales changed, so its other members stay as they
    // were. The reported size is the view size times the scale: 640 * 2 = 1280 and 480 * 0.5 =
    // 240.
    GraphicsDriver driver = *host.ctx()->driver;
    driver.width_scale = 2;
    driver.height_scale = 0.5;
    mv_set_graphics_driver(host.ctx(), &driver);
    EXPECT_EQ(call("_width"), "1280");
    EXPECT_EQ(input(36), "240");

    instance()->first_run = 1;
    EXPECT_EQ(call("firstrun"), "true");
    instance()->first_run = 0;
    EXPECT_EQ(call("firstrun"), "false");
}

// A call context that names no existing instance: readers give empty values, setters change
// no instance field.
TEST_F(HandlerContext, WithoutAnInstance) {
    // The event is complete and first_run is set on instance 0, so the empty answers below come
    // from the instance number 99 and not from missing data.
    event().valid = kAllFields;
    event().event_kind = 30;
    event().key = 0x41;
    event().data = "hello";
    event().data_length = 5;
    instance()->first_run = 1;
    host.ctx()->call.instance = 99;
    for (const char* name : {"_z", "_x", "_theta", "_p0", "_kz", "_q", "_m", "_id", "_param"})
        EXPECT_EQ(call(name), "[]") << name;
    // These give an empty string where the readers above give an empty array; that includes `_fd`,
    // which is a number when the instance exists.
    for (const char* name : {"_event", "_fd", "_key", "_xdata", "_xdatatype"})
        EXPECT_EQ(call(name), "''") << name;
    EXPECT_EQ(call("_width"), "0");
    EXPECT_EQ(call("_height"), "0");
    EXPECT_EQ(call("firstrun"), "false");

    // The setters succeed and take their argument, which call() checks through the stack height.
    // instance() still finds instance 0, so its fields show whether a setter reached the wrong
    // one.
    const int32_t mode = instance()->idle_mode;
    ASSERT_EQ(push_string(host.lang(), -1, "hi"), 0);
    EXPECT_EQ(call("_msg", 1), "");
    ASSERT_EQ(push_real(host.lang(), 3), 0);
    EXPECT_EQ(call("_idletime", 1), "");
    ASSERT_EQ(push_real(host.lang(), 0.5), 0);
    EXPECT_EQ(call("_idleprop", 1), "");
    EXPECT_EQ(instance()->status_shown, 0);
    EXPECT_EQ(instance()->idle_mode, mode);
    EXPECT_TRUE(host.status_texts.empty());
}

TEST_F(HandlerContext, Setters) {
    ASSERT_EQ(push_real(host.lang(), 1), 0);
    EXPECT_EQ(call("_cursor", 1), "");
    EXPECT_EQ(host.ctx()->interaction.cursor, 1);
    // The cursor setter takes a logical as well as a number.
    ASSERT_EQ(push_logical(host.lang(), 0), 0);
    EXPECT_EQ(call("_cursor", 1), "");
    EXPECT_EQ(host.ctx()->interaction.cursor, 0);

    // The status line gets the text up to the first line break, so "ab\r\ncd" shows as "ab".
    ASSERT_EQ(push_string(host.lang(), -1, "ab\r\ncd"), 0);
    EXPECT_EQ(call("_msg", 1), "");
    EXPECT_EQ(host.status_texts, std::vector<std::string>{"ab"});
    EXPECT_EQ(instance()->status_shown, 1);

    // Both idle setters write next_idle_time; idle_mode tells how it is meant, 1 after `_idletime`
    // and 2 after `_idleprop`. The later call replaces what the earlier one set.
    ASSERT_EQ(push_real(host.lang(), 2), 0);
    EXPECT_EQ(call("_idletime", 1), "");
    EXPECT_EQ(instance()->idle_mode, 1);
    EXPECT_EQ(instance()->next_idle_time, 2);
    ASSERT_EQ(push_real(host.lang(), 0.25), 0);
    EXPECT_EQ(call("_idleprop", 1), "");
    EXPECT_EQ(instance()->idle_mode, 2);
    EXPECT_EQ(instance()->next_idle_time, 0.25);

    // Wrong types are bad arguments and change nothing.
    ASSERT_EQ(push_string(host.lang(), -1, "x"), 0);
    EXPECT_EQ(call("_idletime", 1), "#46");
    ASSERT_EQ(push_real(host.lang(), 3), 0);
    EXPECT_EQ(call("_msg", 1), "#46");
    EXPECT_EQ(instance()->idle_mode, 2);
    EXPECT_EQ(host.status_texts.size(), 1u);
}

TEST_F(HandlerContext, AutoNeedsADefinition) {
    EXPECT_EQ(call("_auto"), "#400");
    // A definition gives its own function-table index; a plain function has none.
    ASSERT_EQ(run("define k__ = _auto\nfunction r = f__()\n r = _auto;"), 0);
    // The functions defined through run() are looked up in the library `_cli`, so its id is needed
    // before the index of k__ can be found.
    int32_t cli = -1;
    ASSERT_EQ(get_library_id(host.lang(), "_cli", -1, true, &cli), 0);
    const int32_t index = find_function(host.lang(), "k__", -1, nullptr, 0, cli, false, nullptr);
    ASSERT_GT(index, 0);
    ASSERT_EQ(push_expression(host.lang(), "k__"), 0);
    EXPECT_EQ(take_source(host.lang()), std::to_string(index));
    EXPECT_EQ(push_expression(host.lang(), "f__()"), err::badContext);
}

TEST_F(HandlerContext, SubplotParameterStore) {
    // No `_ppl` yet: subplot 3 gives a list of four elements, the first three empty.
    ASSERT_EQ(ppl(), "none");
    ASSERT_EQ(set_param(3, "'d'"), 0);
    EXPECT_EQ(ppl(), "{[], [], [], 'd'}");

    // An element inside the list is replaced in its place.
    store_ppl("{1, 2, 3, 4}");
    ASSERT_EQ(set_param(1, "'b'"), 0);
    EXPECT_EQ(ppl(), "{1, 'b', 3, 4}");
    // Subplots 0 and 3 are the two ends of the four-element list, so neither may lengthen it.
    ASSERT_EQ(set_param(0, "'a'"), 0);
    ASSERT_EQ(set_param(3, "'z'"), 0);
    EXPECT_EQ(ppl(), "{'a', 'b', 3, 'z'}");

    // Beyond the list: padded up to the subplot.
    store_ppl("{1, 2}");
    ASSERT_EQ(set_param(5, "7"), 0);
    EXPECT_EQ(ppl(), "{1, 2, [], [], [], 7}");
    // Subplot 2 now lies inside the six-element list: the empty element put there as padding is
    // replaced, and the length stays 6.
    ASSERT_EQ(set_param(2, "8"), 0);
    EXPECT_EQ(ppl(), "{1, 2, 8, [], [], 7}");

    // A negative subplot only removes the value.
    ASSERT_EQ(set_param(-1, "9"), 0);
    EXPECT_EQ(ppl(), "{1, 2, 8, [], [], 7}");
}

TEST_F(HandlerContext, SubplotParameterRead) {
    // The status must be 0 for each read, also for a subplot or level that does not exist: a
    // missing parameter is an empty value and not an error.
    const auto read = [&](int32_t subplot, int32_t level) {
        const int32_t depth = host.lang()->descriptor_top;
        EXPECT_EQ(instance_get_subplot_param(host.ctx(), 0, subplot, level), 0);
        return take(depth);
    };
    EXPECT_EQ(read(0, 0), "[]");  // no `_ppl`
    store_ppl("{'old0', 'old1'}");
    // The new level becomes level 0 and the list stored before it is then found at level 1, so the
    // two stores must stand on either side of this call.
    ASSERT_EQ(history_push_level(history(), 0, UndoReason::layout), 0);
    store_ppl("{'new0', 'new1', 'new2'}");
    EXPECT_EQ(read(1, 0), "'new1'");
    EXPECT_EQ(read(1, 1), "'old1'");
    EXPECT_EQ(read(2, 1), "[]");  // beyond the older list
    EXPECT_EQ(read(-1, 0), "[]");
    EXPECT_EQ(read(3, 0), "[]");
    EXPECT_EQ(read(0, 5), "[]");  // no such level

    // As input and built-in, the event's subplot; the built-in reads at the instance's level.
    event().subplot = 2;
    EXPECT_EQ(input(31, 0), "'new2'");
    EXPECT_EQ(input(31, 1), "[]");
    event().subplot = 1;
    // The built-in has no level argument, so the instance field takes its place: with 1, subplot 1
    // gives 'old1' from the older list, and with 0 it gives 'new1'.
    instance()->builtin_read_level = 1;
    EXPECT_EQ(call("_param"), "'old1'");
    instance()->builtin_read_level = 0;
    EXPECT_EQ(call("_param"), "'new1'");
}

}  // namespace
}  // namespace mervato
