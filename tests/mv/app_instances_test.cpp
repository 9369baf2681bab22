// Two applications at once: the instance built-ins, calls of a public handler of instance 0 from
// handlers of instance 1, and the host entry points that read and set the variables of an
// instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/strings.h"
#include "engine/unwind.h"
#include "mv/mv.h"
#include "support/application_fixture.h"
#include "support/record_writer.h"

namespace mervato {
namespace {

// Instance 0: the main application, with the public handlers; its record "io" is written by
// hand: function g, input v, output w. Instance 1 calls into it.
const char kMain[] =
    "title \"Point\"\n"
    "variables v w y\n"
    "make (y) = v * 2\n"
    "publichandler \"pub\" f\n"
    "publichandler \"e\" (v) = deal(1)\n"
    "publichandler \"gg\" g\n"
    "publichandler \"bb\" gbad\n"
    "functions {@\n"
    "function [p, q] = f(x)\np = x + 1;\nq = x + 2;\n"
    "function [s, t] = g(v, e)\ns = v + e;\nt = v * e;\n"
    "function s = gbad(v, e)\nerror('boom');\n"
    "@}\n";

// Each key exercises one way of calling instance 0: "m" takes both results of f, "n" names no
// handler, "h" names an instance that is not open, "e" asks a value of the handler (v) = deal(1),
// and "r", "s" and "b" go through the records that open_main appends by hand.
const char kSecond[] =
    "variables a b c r\n"
    "keydown \"m\" (a, b) = mvcall(0, 'pub', 3)\n"
    "keydown \"i\" (c) = mvcurrentinstance\n"
    "keydown \"n\" (a) = mvcall(0, 'nosuch')\n"
    "keydown \"h\" (a) = mvcall(5, 'h')\n"
    "keydown \"e\" (a) = mvcall(0, 'e')\n"
    "keydown \"r\" (r) = mvcall(0, 'io', 2)\n"
    "keydown \"s\" doio\n"
    "keydown \"b\" (r) = mvcall(0, 'bad', 2)\n"
    "functions {@\nfunction doio\nmvcall(0, 'io', 2);\n@}\n";

// Tests call open_main before open_second, since the helpers assert the ids 0 and 1 that the
// programs in kSecond rely on.
class Instances : public testing::ApplicationTest {
  protected:
    void open_main() {
        compile(kMain);
        ASSERT_EQ(outcome.instance, 0);
        main_header = outcome.header;
        // The hand-written records: g and gbad with one input and one output each.
        auto* names = mv_name_table(ctx());
        // The records refer to functions by name id, so the lookup comes after the compilation
        // that entered g and gbad in the name table.
        for (const auto& [name, function] : {std::pair{"io", "g"}, std::pair{"bad", "gbad"}}) {
            int32_t id = -1;
            ASSERT_EQ(name_table_find(names, function, -1, &id), 0) << function;
            std::vector<int32_t> payload = testing::string_words(name);
            // After the words of the record's name come the function id, the two counts, then the
            // output variable w and the input variable v.
            for (int32_t w : {id, 1, 1, id_of("w"), id_of("v")}) payload.push_back(w);
            testing::append_record(ctx(), kRecordPublicHandler, payload);
        }
        ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    }
    // Compiles without resetting the first application, so both stay open. The text is kept in
    // texts_ and lives as long as the fixture.
    void open_second(const char* text = kSecond) {
        texts_.push_back(text);
        const testing::CompileOutcome second =
            testing::compile_application(host, texts_.back(), false, "second.mv");
        ASSERT_EQ(second.status, 0);
        ASSERT_EQ(second.instance, 1);
        ASSERT_EQ(mv_init_instance(host.holder(), 1), 0);
    }
    // A real value of an instance's variable at the current level; NaN without value.
    double value(int32_t instance, const char* name) {
        int32_t length = 0;
        void* data = nullptr;
        // A failed lookup and a value of length zero both give NaN. NaN compares unequal to every
        // number, so an EXPECT_EQ on a missing value fails instead of passing by chance.
        if (history_get_value(history(), instance, 0, id_of(name), &length, &data) != 0 ||
            length == 0) {
            return std::nan("");
        }
        double x = std::nan("");
        // The stored value is packed: it is unpacked onto the value stack, read there as a scalar
        // and dropped again, which leaves the stack as it was.
        if (push_packed(host.lang(), data) == 0) {
            get_real_scalar(host.lang(), 0, &x);
            drop_below(host.lang(), 0, 1);
        }
        return x;
    }
    // Writes through store_handler_output, the path of a handler's declared output, so effects
    // such as discarding dependent variables happen here too. The store leaves the pushed value on
    // the stack, hence the drop. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void set_value(int32_t instance, const char* name, double x) {
        ASSERT_EQ(push_real(host.lang(), x), 0);
        ASSERT_EQ(store_handler_output(ctx(), instance, 0, id_of(name), 0), 0);
        drop_below(host.lang(), 0, 1);
    }
    int key(int32_t instance, int32_t k) { return mv_key_down(host.holder(), instance, k); }
    std::string shown(const std::string& expression) {
        // Empties the output stream first, so that text printed earlier does not end up in the
        // result.
        host.take_output(1);
        const int status = host.run("disp(" + expression + ")");
        // A line that failed may leave frames behind; they are unwound so that the next line
        // starts from a clean state.
        if (status != 0) unwind_frames(host.lang(), -1);
        std::string text = host.take_output(1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return status == 0 ? text : "error " + std::to_string(status);
    }
    int32_t main_header = 0;
    std::vector<std::string> texts_;
};

TEST_F(Instances, WhichInstancesExistAndTheirTitles) {
    open_main();
    // disp pads each id to a column of ten characters, so the blanks are part of the expected
    // text.
    EXPECT_EQ(shown("mvinstances"), "         0");
    open_second();
    EXPECT_EQ(shown("mvinstances"), "         0         1");
    EXPECT_EQ(shown("mvcurrentinstance"), "         0");
    // The same built-in that gave 0 on the command line gives 1 inside a handler of instance 1,
    // which stores it in c.
    EXPECT_EQ(key(1, 'i'), kStatusRepaint);
    EXPECT_EQ(value(1, "c"), 1);
    EXPECT_EQ(shown("mvinstancetitle(0)"), "Point");
    // Two different refusals: 99 is no open instance, while instance 1 is open but kSecond has no
    // title line.
    const struct {
        const char* call;
        const char* caught;
    } cases[] = {
        {"mvinstancetitle(99)", "mv:badInstanceId/Bad MV instance ID (2)"},
        {"mvinstancetitle(1)", "mv:title/Cannot get title of MV instance (2)"},
    };
    for (const auto& c : cases) {
        host.take_output(1);
        // The error is caught inside the script, so the run itself succeeds and prints the
        // identifier and message for comparison.
        ASSERT_EQ(host.run(std::string("try\n") + c.call +
                           ";\ncatch e\ndisp([e.identifier, '/', e.message]);\nend\n"),
                  0);
        std::string text = host.take_output(1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        EXPECT_EQ(text, c.caught) << c.call;
    }
}

TEST_F(Instances, PublicHandlerResults) {
    open_main();
    open_second();
    EXPECT_EQ(key(1, 'm'), kStatusRepaint);
    // f(3) returns 3 + 1 and 3 + 2, which the handler of "m" stores in a and b in that order.
    EXPECT_EQ(value(1, "a"), 4);
    EXPECT_EQ(value(1, "b"), 5);
    const struct {
        int32_t key;
        int status;
    } refusals[] = {{'n', mverr::undefElement},
                    {'h', mverr::nonexistentInstance},
                    {'e', err::illegal}};
    // The error raised inside mvcall comes back as the status of the key press in instance 1.
    for (const auto& r : refusals) EXPECT_EQ(key(1, r.key), r.status) << r.key;
}

// The declared output takes the first result, as handler dispatch would store it; the caller
// gets the next one.
TEST_F(Instances, DeclaredInputsAndOutputs) {
    open_main();
    open_second();
    // With v = 10 and the argument 2, g returns 12 and 20: 12 goes to w of instance 0 and 20 to
    // the caller's r. The -1 in w is a marker that shows whether a store took place.
    set_value(0, "v", 10);
    set_value(0, "w", -1);
    instance_redraw_requested(ctx(), 0);
    // Cleared by hand so that the 1 expected below can only come from the call. The flag of the
    // calling instance has to stay 0.
    mv_find_instance(ctx(), 0)->redraw_requested = 0;
    EXPECT_EQ(key(1, 'r'), kStatusRepaint);
    EXPECT_EQ(value(0, "w"), 12);
    EXPECT_EQ(value(1, "r"), 20);
    EXPECT_EQ(mv_find_instance(ctx(), 0)->redraw_requested, 1);
    EXPECT_EQ(mv_find_instance(ctx(), 1)->redraw_requested, 0);

    // As a statement: the output is stored and nothing is left on the stack.
    set_value(0, "w", -1);
    int32_t top = 0;
    get_stack_top(host.lang(), &top);
    EXPECT_EQ(key(1, 's'), kStatusRepaint);
    EXPECT_EQ(value(0, "w"), 12);
    int32_t after = 0;
    get_stack_top(host.lang(), &after);
    EXPECT_EQ(after, top);

    // A function that fails stores nothing.
    set_value(0, "w", -1);
    // gbad raises its error before returning a result, so the marker in w has to survive.
    EXPECT_NE(key(1, 'b'), kStatusRepaint);
    EXPECT_EQ(value(0, "w"), -1);
}

TEST_F(Instances, HostEntryPoints) {
    open_main();
    open_second();
    EXPECT_EQ(mv_instance_count(ctx()), 2);
    // The array has more room than there are instances; the return value tells how many entries
    // were filled.
    int32_t ids[4] = {-1, -1, -1, -1};
    EXPECT_EQ(mv_instance_ids(ctx(), ids, 4), 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(mv_language_context(ctx()), reinterpret_cast<EngineContext*>(mv_segment(ctx(), 0)));

    // The application variables of instance 0 in their order: v, w, y.
    const char* name = nullptr;
    int32_t length = 0;
    ASSERT_EQ(instance_variable_name(ctx(), 0, 0, &name, &length), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "v");
    ASSERT_EQ(instance_variable_name(ctx(), 0, 2, &name, &length), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "y");
    // Valid positions are 0 to 2. A negative one and one past the end are refused with different
    // statuses.
    EXPECT_EQ(instance_variable_name(ctx(), 0, -1, &name, &length), mverr::varNotFound);
    EXPECT_EQ(instance_variable_name(ctx(), 0, 3, &name, &length), mverr::nonexistentInstance);

    // Setting v discards y, which the make handler computes again when asked.
    set_value(0, "v", 3);
    // Gives y its first value, 3 * 2 = 6, so that there is something for the edit below to
    // discard.
    ASSERT_EQ(run_make_handlers(host.holder(), 0, -1, 0, true), 0);
    EXPECT_EQ(value(0, "y"), 6);
    // The edit opens a history level of its own, marked variable_edit. The new value is then
    // pushed, and instance_set_variable takes it for the variable at position 0, which is v.
    ASSERT_EQ(instance_begin_variable_edit(host.holder(), 0), 0);
    EXPECT_EQ(history_level_reason(history(), 0), UndoReason::variable_edit);
    ASSERT_EQ(push_real(host.lang(), 4), 0);
    ASSERT_EQ(instance_set_variable(ctx(), 0, 0), 0);
    // NaN here means that y has no value: reading it through the history does not run the make
    // handler.
    EXPECT_TRUE(std::isnan(value(0, "y")));
    ASSERT_EQ(instance_push_variable(ctx(), 0, 0), 0);
    double x = 0;
    ASSERT_EQ(pop_real_scalar(host.lang(), &x), 0);
    EXPECT_EQ(x, 4);
    // Ending the edit is what brings y up to date, from the new v: 4 * 2 = 8.
    ASSERT_EQ(instance_end_variable_edit(host.holder(), 0), 0);
    EXPECT_EQ(value(0, "y"), 8);

    mv_find_instance(ctx(), 1)->redraw_requested = 0;
    instance_request_redraw(ctx(), 1);
    EXPECT_TRUE(instance_redraw_requested(ctx(), 1));

    // A public handler called by the host: f's two results, the first on top.
    ASSERT_EQ(push_real(host.lang(), 3), 0);
    int32_t results = -1;
    ASSERT_EQ(mv_call_public_handler(host.holder(), 0, "pub", 1, &results), 0);
    EXPECT_EQ(results, 2);
    double first = 0;
    double second = 0;
    ASSERT_EQ(pop_real_scalar(host.lang(), &first), 0);
    ASSERT_EQ(pop_real_scalar(host.lang(), &second), 0);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(second, 5);
}

// A built-in that reads the locals of the frame that calls it through the host entry points.
std::vector<std::string> g_locals;
int frame_probe(EngineContext* lang, int, int, void* user) {
    MVEngineContext* ctx = static_cast<BuiltinCallContext*>(user)->context;
    g_locals.clear();
    const char* text = nullptr;
    int32_t length = 0;
    int32_t n_local = -1;
    // Names are asked for by position until the call reports a failure, which marks the end. Each
    // is copied by its length, as the text need not end in a zero byte.
    for (int32_t k = 0; mv_frame_variable_name(ctx, k, &text, &length) == 0; ++k) {
        g_locals.emplace_back(text, static_cast<size_t>(length));
        if (g_locals.back() == "n") n_local = k;
    }
    // Without a local n the built-in still returns a value, an empty one, so the comparison with
    // 42 in the test fails plainly.
    if (n_local < 0) return push_empty(lang);
    return mv_frame_variable_value(ctx, n_local);
}

TEST_F(Instances, FrameVariablesOfTheRunningFunction) {
    // The empty entry ends the table. The table is added before the application that uses t_frame
    // is compiled.
    static const ExtensionEntry probe[] = {
        extension_row("t_frame", as_handler(&frame_probe), 0, 0, 0, 1), ExtensionEntry{}};
    ASSERT_EQ(mv_add_builtin_table(ctx(), probe), 0);
    compile("variable z\nkeydown \"p\" (z) = probe\nfunctions {@\n"
            "function r = probe\nn = 42;\nr = t_frame;\n@}\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    // The key runs probe, which sets n and then calls t_frame; that returns the n of its caller,
    // and the 42 travels through r into z.
    EXPECT_EQ(key(0, 'p'), kStatusRepaint);
    EXPECT_NE(std::find(g_locals.begin(), g_locals.end(), "n"), g_locals.end());
    EXPECT_EQ(get("z"), 42);
}

}  // namespace
}  // namespace mervato
