// The handler dispatch, with applications compiled from source, functions registered in the
// application library and hand-written payloads for what the compiler never writes: function
// words, the guard against a second handler, the call state, inputs, outputs, errors, the
// restricted frame, the busy indicator and a growth code that ends a handler once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/library_loader.h"
#include "engine/debugger.h"
#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "support/test_rows.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::append_record;
using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;

// Added to an input word to mark it as a number and not an id: kConstant + 7 hands over 7, and
// -kConstant - 3 hands over -3.
constexpr int32_t kConstant = int32_t{1} << 30;

// Arguments of one call besides the holder, the instance and the offset.
struct Args {
    // Inputs are then read one history level back. Where outputs go depends on `nested` as well: a
    // nested call stores at that older level, a top-level call at the current one.
    bool from_previous_level = false;
    bool retry = true;
    bool nested = false;
    // With -1 the call belongs to no subplot, and the parameter input 31 is then empty.
    int32_t subplot = -1;
    int32_t kind = kRecordInit;
    // Without this, an event field such as input 5 reads as empty even when it is valid. The key
    // and the descriptor are passed on regardless.
    bool event_inputs = false;
    int32_t key = 0;
    int32_t fd = 1;
    int32_t link = -1;
    // Used in the report of a failure, "in init handler". With a null name that line is left out
    // and the end callback is not called.
    const char* name = "init";
};

// Fixture that compiles an application as instance 0 and calls its handlers one at a time. A
// handler is named by the offset of its payload from app.header; handlers() finds those the
// compiler wrote and payload() adds one by hand. Results are read back from the history with
// value(). Calling load() again replaces `app`, and offsets then count from the new header.
class Dispatch : public ::testing::Test {
protected:
    // The limit lets a derived fixture build its host with other sizes; it has to go through the
    // constructor because the host is a member built there.
    explicit Dispatch(size_t size = size_t{4} << 20, size_t limit = 0) : host(size, limit) {
        testing::install_test_rows(host);
    }

    // Compiles the application (instance 0) and registers the functions in its library.
    void load(const std::string& text, const std::string& functions = "") {
        text_ = text;
        app = compile_application(host, text_);
        ASSERT_EQ(app.status, 0) << text;
        if (functions.empty()) return;
        // The functions go into the application's own library, which exists only once the
        // application is compiled.
        const int32_t library = instance_library_id(host.ctx(), 0);
        ASSERT_EQ(register_library_functions(host.lang(), library, functions.data(),
                                             static_cast<int32_t>(functions.size()), nullptr, 1,
                                             false, true, false),
                  0);
    }
    // Offsets of the payloads of the records of a kind, in record order (after the object-id
    // filter of the mouse handlers).
    std::vector<int32_t> handlers(int32_t kind) {
        // These mouse records have one more word, the object-id filter, in front of the payload;
        // the mouse-out record lies inside the range but has none.
        const bool filtered = kind >= kRecordMouseDown && kind <= kRecordDragOut &&
                              kind != kRecordMouseOut;
        std::vector<int32_t> out;
        const int32_t* w = mv_record_words(host.ctx());
        // A record starts with its kind and its length in words, and the length includes these
        // two, so adding it leads to the next record. For a record 10 words after the header the
        // payload offset is 12, or 13 with a filter.
        for (int32_t i = app.header; i < host.ctx()->record_words; i += w[i + 1]) {
            if (w[i] == kind) out.push_back(i + 2 + (filtered ? 1 : 0) - app.header);
        }
        return out;
    }
    // Appends a payload by hand (as a record the engine never calls by itself).
    int32_t payload(const std::vector<int32_t>& words) {
        // The payload words are the function, the number of inputs, the number of outputs, the
        // output ids and then the inputs. The 2 skips the kind and length words of the new record.
        return append_record(host.ctx(), kRecordResize, words) + 2 - app.header;
    }
    int32_t id(const char* name) {
        int32_t out = -1;
        auto* names = reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment));
        const auto length = static_cast<int32_t>(std::strlen(name));
        // Finds the name or adds it, so an id can be asked for before anything used the name.
        // Functions share the table: id("deal") serves as a function word.
        if (name_table_find(names, name, length, &out) != 0) {
            EXPECT_EQ(name_table_add(names, name, length, &out), 0);
        }
        return out;
    }
    int call(int32_t offset, const Args& a = {}, char* data = nullptr, int32_t capacity = 0,
             int32_t* length = nullptr) {
        // With a buffer and no `length` the data goes to the handler; with `length` the buffer is
        // for what the handler writes, and the event then reports no incoming data.
        return mv_call_handler(host.holder(), 0, offset, a.from_previous_level, a.retry,
                               a.nested, a.subplot, a.kind, a.event_inputs, a.key, a.fd, a.link,
                               data, capacity, length, a.name);
    }
    VariableHistory* history() {
        return reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    }
    // A variable's value at the level as one-line source text; "none" without a value.
    std::string value(const char* name, int32_t level = 0) {
        int32_t length = 0;
        void* data = nullptr;
        // A failed lookup and a value of zero length both read as "none", so this text alone does
        // not show which of them happened.
        if (history_get_value(history(), 0, level, id(name), &length, &data) != 0 || length == 0)
            return "none";
        return shown(push_packed(host.lang(), data));
    }
    // The top value as one-line source text, removed.
    std::string shown(int pushed = 0) {
        // `pushed` is the status of the call that should have pushed the value, so a failed push
        // shows up as text in the comparison instead of reading the stack.
        if (pushed != 0) return "error " + std::to_string(pushed);
        uint16_t text[256] = {};
        int32_t length = 0;
        if (int e = value_to_source(host.lang(), text, 256, &length, -1, nullptr, 0, true, 15))
            return "error " + std::to_string(e);
        // Each 16-bit unit is narrowed to one char, which is enough for the ASCII texts compared
        // here.
        return std::string(text, text + length);
    }
    int32_t values_on_stack() { return host.lang()->descriptor_top; }

    MVTestHost host;
    CompileOutcome app{};
    std::string text_;
};

// ---------------------------------------------------------------------------------------------
// Function words, the guard and the call state.

TEST_F(Dispatch, FunctionWords) {
    load("variables a b\ninit setup\ninit (a, b) = deal(1, 2)",
         "function setup\nfprintf('ran');\n");
    const int32_t a = id("a");
    const int32_t before = values_on_stack();

    // Function word -1 means that there is nothing to call: the handler succeeds, but its output a
    // is not stored. Word -2 fails with err::illegal.
    EXPECT_EQ(call(payload({-1, 0, 1, a})), 0);
    EXPECT_EQ(value("a"), "none") << "nothing to call stores nothing";
    EXPECT_EQ(host.variables_changed_calls, 0);
    EXPECT_EQ(call(payload({-2, 1, 1, a, kConstant + 1})), err::illegal);
    EXPECT_EQ(value("a"), "none");

    const std::vector<int32_t> init = handlers(kRecordInit);
    ASSERT_EQ(init.size(), 2u);
    EXPECT_EQ(call(init[0]), 0);
    EXPECT_EQ(host.take_output(1), "ran");
    EXPECT_EQ(call(init[1]), 0);
    EXPECT_EQ(value("a"), "1");
    EXPECT_EQ(value("b"), "2");
    // Two handlers succeeded, but `setup` has no outputs, so just the second one reports changed
    // variables.
    EXPECT_EQ(host.variables_changed_calls, 1);
    EXPECT_EQ(values_on_stack(), before);
    EXPECT_EQ(host.take_output(2), "");
}

TEST_F(Dispatch, UnknownFunctionsAndNamesFail) {
    load("variables a\ninit nosuch");
    const int32_t before = values_on_stack();
    // The unknown name passes the compiler, since load() asserts status 0; it fails when the
    // handler is called.
    EXPECT_NE(call(handlers(kRecordInit)[0]), 0);
    EXPECT_NE(host.take_output(2).find("in init handler"), std::string::npos);
    EXPECT_EQ(call(payload({123456, 1, 0, kConstant + 1})), mverr::varNotFound);
    EXPECT_EQ(values_on_stack(), before) << "the inputs do not stay behind";
    // The running mark must be cleared on failure too, otherwise the next top-level call would be
    // turned away.
    EXPECT_EQ(host.ctx()->handler_running, 0);
}

TEST_F(Dispatch, SecondTopLevelCallIsTurnedAway) {
    const std::string first = "variables a b c\ninit (c) = 9\n";
    load(first);
    // The offset of the first handler has to be written into the source of the second, so the
    // application is compiled once to learn it. Compiled again with a handler added at the end,
    // the first must still be at the same offset, which the ASSERT below makes sure of.
    const int32_t target = handlers(kRecordInit)[0];
    // The second handler calls the first at top level while it runs.
    load(first + "init (a, b) = deal(t_call(" + std::to_string(target) + "), 5)");
    ASSERT_EQ(handlers(kRecordInit)[0], target);
    const size_t clock_calls = host.clock_slots.size();
    EXPECT_EQ(call(handlers(kRecordInit)[1]), 0);
    // t_call() returns the status of the inner call as a value, so a holds the refusal code while
    // the outer call itself succeeds.
    EXPECT_EQ(value("a"), "402");
    EXPECT_EQ(value("b"), "5") << "the running handler finishes and stores";
    EXPECT_EQ(value("c"), "none") << "the inner call ran nothing";
    EXPECT_EQ(host.ctx()->handler_running, 0);
    EXPECT_EQ(host.take_output(2), "");
    // The busy slot was restarted once, by the outer call.
    int restarts = 0;
    // Counts from the number of clock calls noted before the handler ran, so restarts during
    // compiling are left out. A second restart would mean that the refused call had touched the
    // timing of the running one.
    for (size_t k = clock_calls; k < host.clock_slots.size(); ++k) {
        if (host.clock_flags[k].second != 0) restarts += 1;
    }
    EXPECT_EQ(restarts, 1);
}

TEST_F(Dispatch, CallStateDuringAndAfter) {
    load("variables e\nfigure \"F\"\nmousedown (e) = t_event()\nmouseup t_cancel(1)");
    MVEngineContext* ctx = host.ctx();
    // Cleared so that the flag found at the end of the test can come only from the handlers called
    // here.
    ctx->call.flags = 0;
    char text[] = "abc";
    Args a;
    a.kind = kRecordMouseDown;
    a.subplot = 3;
    a.key = 0x41;
    a.fd = 9;
    a.name = "mousedown";
    EXPECT_EQ(call(handlers(kRecordMouseDown)[0], a, text, 3), 0);
    // [kind, key, descriptor, data length, current subplot, instance, command line]
    EXPECT_EQ(value("e"), "[30,65,9,3,3,0,0]");
    EXPECT_EQ(ctx->event.data, text);
    // Starts at 7 so that the 0 expected afterwards proves that the call wrote it.
    int32_t written = 7;
    char out[8] = {};
    EXPECT_EQ(call(handlers(kRecordMouseDown)[0], a, out, 8, &written), 0);
    EXPECT_EQ(value("e"), "[30,65,9,0,3,0,0]") << "an outgoing buffer gives no data length";
    EXPECT_EQ(written, 0);

    ctx = host.ctx();
    // Set by hand before the call; the 0 expected afterwards shows that the call resets it.
    ctx->call.command_line = 1;
    EXPECT_EQ(call(handlers(kRecordMouseUp)[0], a), 0);
    EXPECT_EQ(ctx->call.instance, 0);
    EXPECT_EQ(ctx->call.command_line, 0);
    EXPECT_EQ(ctx->call.flags, kCallCancelKeepsChanges) << "the handler's flags stay readable";
    EXPECT_EQ(ctx->current_subplot, -1);
    EXPECT_EQ(ctx->event.event_kind, 0);
}


// ---------------------------------------------------------------------------------------------
// Inputs: each case hands one input to deal, whose result is stored in a.

TEST_F(Dispatch, Inputs) {
    load("variables a b");
    const int32_t a = id("a");
    const int32_t b = id("b");
    const int32_t deal = id("deal");
    struct Case {
        int32_t input;
        bool event_inputs;
        int32_t valid;
        int32_t key;
        int32_t fd;
        int status;
        const char* pushed;
    };
    // Input 5 is the event's x and needs both event inputs and a valid bit to give 3. Inputs 11,
    // 16 and 27 are refused with varNotFound, even with event inputs on, and a is left without a
    // value. Inputs 32 and 33 come from the key and descriptor arguments of the call, so they work
    // without event inputs.
    const Case cases[] = {
        {5, false, FE_X, 0, 1, 0, "[]"},
        {5, true, 0, 0, 1, 0, "[]"},
        {5, true, FE_X, 0, 1, 0, "3"},
        {kConstant + 7, false, 0, 0, 1, 0, "7"},
        {-kConstant - 3, true, 0, 0, 1, 0, "-3"},
        {11, true, FE_X | FE_Y, 0, 1, mverr::varNotFound, "none"},
        {16, true, FE_X | FE_Y, 0, 1, mverr::varNotFound, "none"},
        {27, true, 0, 0, 1, mverr::varNotFound, "none"},
        {32, false, 0, 0xF701, 1, 0, "'down'"},
        {32, true, 0, 0x41, 1, 0, "'A'"},
        {32, true, 0, 0, 1, 0, "''"},
        {33, false, 0, 0, 4, 0, "4"},
        {34, false, 0, 0, 1, 0, "'notimplemented'"},
        {b, false, 0, 0, 1, 0, "[]"},  // a variable without value
    };
    for (const Case& c : cases) {
        void* unused = nullptr;
        // Storing a length of 0 removes the value left by the case before; without this a failing
        // case could show an old result instead of "none".
        history_store_value(history(), 0, 0, a, 0, &unused);  // a: no value
        host.ctx()->event.x = 3;
        host.ctx()->event.valid = c.valid;
        Args args;
        args.event_inputs = c.event_inputs;
        args.key = c.key;
        args.fd = c.fd;
        args.name = nullptr;
        const int32_t at = payload({deal, 1, 1, a, c.input});
        EXPECT_EQ(call(at, args), c.status) << c.input;
        EXPECT_EQ(value("a"), c.pushed) << c.input;
    }
}

TEST_F(Dispatch, ParameterInputFollowsTheSubplot) {
    load("variables a");
    const int32_t at = payload({id("deal"), 1, 1, id("a"), 31});
    for (const int32_t subplot : {-1, 2}) {
        Args args;
        args.subplot = subplot;
        ASSERT_EQ(call(at, args), 0);
        if (subplot < 0) {
            EXPECT_EQ(value("a"), "[]");
            continue;
        }
        EXPECT_EQ(host.ctx()->event.subplot, subplot);
        // The expected text is what instance_get_subplot_param() pushes for the same subplot, so
        // the test holds the two ways of reading together and does not fix a value.
        const std::string stored = value("a");
        EXPECT_EQ(stored, shown(instance_get_subplot_param(host.ctx(), 0, subplot, 0)));
    }
}

TEST_F(Dispatch, MissingHistorySetGivesEmptyInputs) {
    load("variables a");
    // The handler has one input and no output, so the history is needed just for reading a. With
    // the set of the instance removed, a counts as empty and the call still succeeds.
    const int32_t at = payload({id("deal"), 1, 0, id("a")});
    ASSERT_EQ(history_remove_set(history(), 0), 0);
    EXPECT_EQ(call(at), 0);
}

// ---------------------------------------------------------------------------------------------
// Outputs.

TEST_F(Dispatch, OutputLevelsAndTheChangedCallback) {
    load("variables a b\ninit (a, b) = deal(1, 2)\nfigure \"F\"\nmousedown (_msg) = 'x'");
    const int32_t handler = handlers(kRecordInit)[0];
    // Gives the history a second level, so that the tests below can tell the current level 0 from
    // the previous level 1.
    ASSERT_EQ(history_push_level(history(), 0, UndoReason::key_press), 0);
    MVInstance* record = mv_find_instance(host.ctx(), 0);
    // Cleared so that the 1 expected after the call shows that storing variables marks the menu
    // cache as stale.
    record->menu_cache_stale = 0;
    ASSERT_EQ(call(handler), 0);
    EXPECT_EQ(value("a"), "1");
    EXPECT_EQ(value("b"), "2");
    EXPECT_EQ(value("a", 1), "none");
    EXPECT_EQ(host.variables_changed_calls, 1);
    EXPECT_EQ(mv_find_instance(host.ctx(), 0)->menu_cache_stale, 1);

    // A nested call stores at the level it was called for and calls nothing back.
    Args nested;
    nested.nested = true;
    nested.from_previous_level = true;
    ASSERT_EQ(call(handler, nested), 0);
    EXPECT_EQ(value("a", 1), "1");
    EXPECT_EQ(value("b", 1), "2");
    EXPECT_EQ(host.variables_changed_calls, 1);
    // A top-level call that reads the previous level still stores at the current one.
    void* unused = nullptr;
    // The value at level 0 is removed first, since a still holds 1 there from the first call and
    // would hide a store that went to level 1.
    ASSERT_EQ(history_store_value(history(), 0, 0, id("a"), 0, &unused), 0);
    Args previous;
    previous.from_previous_level = true;
    ASSERT_EQ(call(handler, previous), 0);
    EXPECT_EQ(value("a"), "1");
    EXPECT_EQ(host.variables_changed_calls, 2);

    // Only standard outputs: no callback.
    Args mouse;
    // `_msg` is handled as a status text and not as a variable in the history, so the count stays
    // at 2.
    mouse.kind = kRecordMouseDown;
    ASSERT_EQ(call(handlers(kRecordMouseDown)[0], mouse), 0);
    EXPECT_EQ(host.variables_changed_calls, 2);
}

TEST_F(Dispatch, ExpressionsReadVariablesAtTheCallsLevel) {
    text_ = "variables a b\ninit (b) = a + 1";
    app = compile_application(host, text_);
    ASSERT_EQ(app.status, 0);
    const int32_t handler = handlers(kRecordInit)[0];
    // The second payload word is the number of inputs. The expression needs a as an input, so a 0
    // here means there is nothing to test.
    if (mv_record_words(host.ctx())[app.header + handler + 1] == 0)
        GTEST_SKIP() << "the compiler does not yet record the variables an expression reads";
    EngineContext* lang = host.lang();
    const int32_t a = id("a");
    // a is 5 when the level is pushed and is then stored as 2, so 5 is at level 1 and 2 at level
    // 0. The stored values remain on the stack, and both are dropped at the end.
    ASSERT_EQ(push_real(lang, 5), 0);
    ASSERT_EQ(store_handler_output(host.ctx(), 0, 0, a, 0), 0);
    ASSERT_EQ(history_push_level(history(), 0, UndoReason::key_press), 0);
    ASSERT_EQ(push_real(lang, 2), 0);
    ASSERT_EQ(store_handler_output(host.ctx(), 0, 0, a, 0), 0);
    drop_below(lang, 0, 2);

    // The current level gives 2 + 1 = 3. The second call reads the previous level and gets 5 + 1 =
    // 6, but stores it at level 0, so b has no value at level 1.
    ASSERT_EQ(call(handler), 0);
    EXPECT_EQ(value("b"), "3");
    Args previous;
    previous.from_previous_level = true;
    ASSERT_EQ(call(handler, previous), 0);
    EXPECT_EQ(value("b"), "6");
    EXPECT_EQ(value("b", 1), "none");
}

TEST_F(Dispatch, StandardOutputs) {
    load("figure \"F\"\nmousedown (_msg) = ['ab' char([13 10]) 'cd']\nmouseup (_cursor) = 1");
    Args mouse;
    mouse.kind = kRecordMouseDown;
    ASSERT_EQ(call(handlers(kRecordMouseDown)[0], mouse), 0);
    ASSERT_EQ(host.status_texts.size(), 1u);
    EXPECT_EQ(host.status_texts[0], "ab");
    EXPECT_EQ(mv_find_instance(host.ctx(), 0)->status_shown, 1);
    ASSERT_EQ(call(handlers(kRecordMouseUp)[0], mouse), 0);
    // The output `_cursor` ends up in hover_active, which the cancelled mouse handler in a later
    // test expects to be cleared.
    EXPECT_EQ(host.ctx()->interaction.hover_active, 1);

    struct Case {
        const char* text;
        int32_t mode;
        // The two idle outputs share next_idle_time and differ in idle_mode, 1 for the rate and 2
        // for the amount. Of the array [2 5] the first element is taken.
        double value;
    } const idles[] = {{"idle (_idlerate) = [2 5]", 1, 2}, {"idle (_idleamount) = 0.25", 2, 0.25}};
    for (const Case& c : idles) {
        load(c.text);
        Args idle;
        idle.kind = kRecordIdle;
        ASSERT_EQ(call(handlers(kRecordIdle)[0], idle), 0);
        EXPECT_EQ(mv_find_instance(host.ctx(), 0)->idle_mode, c.mode);
        EXPECT_EQ(mv_find_instance(host.ctx(), 0)->next_idle_time, c.value);
    }
    EXPECT_EQ(host.variables_changed_calls, 0);
}

TEST_F(Dispatch, FailedStoreKeepsEarlierOutputs) {
    load("variables a b c full\ninit (a, b, c) = deal(1, zeros(20), 3)");
    // A variable the handler does not touch takes all but 100 units of the history's heap.
    void* place = nullptr;
    // The 100 units left are enough for the number in a but not for zeros(20) in b. Outputs are
    // stored in order, so the failure at b leaves a stored and c never reached, and the changed
    // callback is not called.
    ASSERT_EQ(history_store_value(history(), 0, 0, id("full"), history()->heap_size - 100, &place),
              0);
    EXPECT_EQ(call(handlers(kRecordInit)[0]), mverr::varTooLargeForUndo);
    EXPECT_EQ(value("a"), "1");
    EXPECT_EQ(value("b"), "none");
    EXPECT_EQ(value("c"), "none");
    EXPECT_EQ(host.variables_changed_calls, 0);
    EXPECT_EQ(host.ctx()->handler_running, 0);
}

// ---------------------------------------------------------------------------------------------
// Running and errors.

int g_polls = 0;
int break_at_first_dispatch_poll(intptr_t) {
    // The interpreter polls when the loop yields, the dispatch right after.
    return ++g_polls >= 2 ? 1 : 0;
}

TEST_F(Dispatch, BreakingOff) {
    load("variables a\ninit (a) = spin()\nfunctions {@\nfunction r = spin\nr = 1;\n"
         "while true, end\n@}\n");
    g_polls = 0;
    mv_set_break_callback(host.ctx(), break_at_first_dispatch_poll, 0);
    // A handler cannot be continued later, so the break is reported like an error: it is written
    // out, kept in last_error, and the frames are removed.
    EXPECT_EQ(call(handlers(kRecordInit)[0]), err::suspended);
    EXPECT_EQ(host.take_output(2), "Execution halted\r\n");
    EXPECT_EQ(host.lang()->last_error, err::suspended);
    EXPECT_EQ(value("a"), "none");
    EXPECT_EQ(host.lang()->innermost_frame, 0) << "only the base frame is left";
    // The host's next run of pending work finds nothing to resume: a resumed loop would poll
    // the break callback again and end with 501.
    const int polls = g_polls;
    EXPECT_EQ(mv_execute(host.ctx()), 0);
    EXPECT_EQ(g_polls, polls);
}

TEST_F(Dispatch, ErrorsNameTheHandler) {
    load("figure \"F\"\ndraw f", "function f\nerror('boom');\n");
    const int32_t handler = handlers(kRecordDraw)[0];
    Args draw;
    draw.kind = kRecordDraw;
    draw.name = "draw";
    EXPECT_EQ(call(handler, draw), err::user);
    const std::string named = host.take_output(2);
    EXPECT_EQ(named.find("boom"), 0u) << named;
    const std::string tail = "in draw handler\r\n";
    ASSERT_GE(named.size(), tail.size());
    EXPECT_EQ(named.substr(named.size() - tail.size()), tail);
    // find() gives the first place of the text, so this shows that the handler is named once, at
    // the very end.
    EXPECT_EQ(named.find("in draw handler"), named.size() - tail.size());

    draw.name = nullptr;
    EXPECT_EQ(call(handler, draw), err::user);
    EXPECT_EQ(host.take_output(2), named.substr(0, named.size() - tail.size()));
}

// The host hears the end of every named run, with its status, after the report of a failure
// was written; runs without a name are not told.
struct HandlerEnd {
    // A copy of the name, because the callback gets a pointer. It relies on named runs alone being
    // told: a null name could not be made into a string.
    std::string name;
    int status;
    std::string written;  // descriptor 2 so far
};
std::vector<HandlerEnd> g_ends;
MVTestHost* g_ends_host = nullptr;
void record_end(MVEngineContext*, int32_t, const char* name, int status, void*) {
    // output() reads the text without taking it away, so the entry shows what had been written
    // when the callback ran.
    g_ends.push_back({name, status, g_ends_host->output(2)});
}

TEST_F(Dispatch, TheEndOfANamedRunIsTold) {
    load("figure \"F\"\ndraw f\nfigure \"G\"\ndraw g", "function f\nerror('boom');\nfunction g\n");
    g_ends.clear();
    // Must be set before the callback is registered, since record_end() reads the output through
    // it.
    g_ends_host = &host;
    mv_set_handler_end_callback(host.ctx(), record_end, nullptr);
    const std::vector<int32_t> draws = handlers(kRecordDraw);
    ASSERT_EQ(draws.size(), 2u);
    Args draw;
    draw.kind = kRecordDraw;
    draw.name = "draw";
    EXPECT_EQ(call(draws[0], draw), err::user);
    EXPECT_EQ(call(draws[1], draw), 0);
    draw.name = nullptr;
    EXPECT_EQ(call(draws[0], draw), err::user);
    // The callback is removed before the fixture ends, as record_end() uses a global pointer to
    // this test's host. Three runs were made, but the nameless one adds no entry.
    mv_set_handler_end_callback(host.ctx(), nullptr, nullptr);
    ASSERT_EQ(g_ends.size(), 2u);
    EXPECT_EQ(g_ends[0].name, "draw");
    EXPECT_EQ(g_ends[0].status, err::user);
    EXPECT_NE(g_ends[0].written.find("boom"), std::string::npos) << g_ends[0].written;
    EXPECT_NE(g_ends[0].written.find("in draw handler"), std::string::npos) << g_ends[0].written;
    EXPECT_EQ(g_ends[1].name, "draw");
    EXPECT_EQ(g_ends[1].status, 0);
}

TEST_F(Dispatch, DebuggerStopsAreRefused) {
    load("init f", "function f\nx = 7;\ny = 2;\n");
    // The stop comes at the third line, after x has been set, so x must appear in the list of
    // local variables. The handler is not left waiting: the call ends with err::debugging and the
    // base frame alone remains.
    ASSERT_EQ(add_breakpoint(host.lang(), "f", -1, 3), 0);
    EXPECT_EQ(call(handlers(kRecordInit)[0]), err::debugging);
    const std::string text = host.take_output(2);
    EXPECT_NE(text.find("Cannot step in MV handlers.\r\nLocal variables:\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("x"), std::string::npos) << text;
    EXPECT_EQ(host.lang()->innermost_frame, 0);
}

TEST_F(Dispatch, Cancelling) {
    load("variables a\ninit (a) = t_cancel(0)\ninit (a) = t_cancel(1)\n"
         "figure \"F\"\nmousedown (_cursor, a) = deal(1, t_cancel(0))");
    // t_cancel(0) makes the call return kMVCancelled, without any message. t_cancel(1) counts as
    // success, yet the output a is not stored.
    const std::vector<int32_t> init = handlers(kRecordInit);
    EXPECT_EQ(call(init[0]), kMVCancelled);
    EXPECT_EQ(host.take_output(2), "");
    EXPECT_EQ(call(init[1]), 0);
    EXPECT_EQ(value("a"), "none") << "a cancel that keeps the changes stores no output";
    EXPECT_EQ(host.variables_changed_calls, 0);

    // Set to 1 first so that the reset can be seen. The handler would give 1 for `_cursor`, but a
    // cancelled call must clear the field and not store it.
    host.ctx()->interaction.hover_active = 1;
    Args mouse;
    mouse.kind = kRecordMouseDown;
    EXPECT_EQ(call(handlers(kRecordMouseDown)[0], mouse), kMVCancelled);
    EXPECT_EQ(host.ctx()->interaction.hover_active, 0);
}

TEST_F(Dispatch, RestrictedInstancesRunInRestrictedFrames) {
    load("variables a\ninit (a) = ispc");
    const int32_t handler = handlers(kRecordInit)[0];
    // `ispc` is refused in a restricted frame. The same handler is run again after the restriction
    // is lifted, which shows that the setting is looked at for each call.
    instance_set_restricted(host.ctx(), 0, true);
    EXPECT_EQ(call(handler), err::secViolation);
    EXPECT_NE(host.take_output(2).find("Security violation"), std::string::npos);
    EXPECT_EQ(value("a"), "none");
    instance_set_restricted(host.ctx(), 0, false);
    EXPECT_EQ(call(handler), 0);
    EXPECT_NE(value("a"), "none");
}

// ---------------------------------------------------------------------------------------------
// The busy indicator, on the fake clock.

TEST_F(Dispatch, BusyIndicator) {
    load("init slow\ninit quick\ninit longer",
         "function slow\nfor k = 1:8, t_advance(0.25); end\n"
         "function quick\nfor k = 1:2, t_advance(0.125); end\n"
         "function longer\nfor k = 1:2, t_advance(0.175); end\n");
    const std::vector<int32_t> init = handlers(kRecordInit);
    // The slow handler moves the clock by 0.25 s eight times. At 0.25 s the limit of 0.3 s is not
    // reached, so the first report comes at 0.5 s.
    ASSERT_EQ(call(init[0]), 0);
    ASSERT_GE(host.busy_calls.size(), 3u);
    EXPECT_EQ(host.busy_calls.front(), (std::pair<int, double>{1, 0.5}));
    // The last entry is left out of the loop because it is the one that switches the indicator
    // off. The reports in between must be at least 0.1 s apart.
    for (size_t k = 1; k + 1 < host.busy_calls.size(); ++k) {
        EXPECT_EQ(host.busy_calls[k].first, 1);
        EXPECT_GE(host.busy_calls[k].second, host.busy_calls[k - 1].second + 0.1);
    }
    EXPECT_EQ(host.busy_calls.back(), (std::pair<int, double>{0, 0}));

    // The indicator comes after 0.3 s of work: not for a quarter of a second, at 0.35 s.
    host.busy_calls.clear();
    ASSERT_EQ(call(init[1]), 0);
    EXPECT_TRUE(host.busy_calls.empty());
    ASSERT_EQ(call(init[2]), 0);
    EXPECT_EQ(host.busy_calls, (std::vector<std::pair<int, double>>{{1, 0.35}, {0, 0}}));
    host.busy_calls.clear();

    // Without a clock the handler still runs and no busy report is made.
    host.ctx()->clock = nullptr;
    ASSERT_EQ(call(init[0]), 0);
    EXPECT_TRUE(host.busy_calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Growth.

class DispatchGrowth : public Dispatch {
protected:
    // The same starting size as the base fixture, with a limit of 64 MiB in place of 0.
    DispatchGrowth() : Dispatch(size_t{4} << 20, size_t{64} << 20) {}
};

// A handler that fails with a growth code runs once, whether or not its caller asks for retries:
// the code is the call's answer, and what it drew before stays drawn once.
TEST_F(DispatchGrowth, FailsOnceWithItsGrowthCode) {
    load("figure \"F\"\ndraw dot", "function dot\ntestdot(1, 2);\nt_fail(10001);\n");
    const int32_t handler = handlers(kRecordDraw)[0];
    Args draw;
    draw.kind = kRecordDraw;
    draw.subplot = 0;
    draw.event_inputs = true;
    draw.name = "draw";
    for (bool retry : {true, false}) {
        SCOPED_TRACE(retry);
        // Armed again for each pass, and a new list is opened, so the second pass starts from the
        // same state as the first.
        testing::arm_t_fail();
        testing::open_test_list(host.ctx(), 0);
        draw.retry = retry;
        EXPECT_EQ(call(handler, draw), mverr::plotOverflow);
        // The list holds exactly one dot, with the coordinates 1 and 2. Had the handler been run
        // again, a second dot would have made it longer.
        ASSERT_EQ(host.ctx()->open_list_length, testing::kTestDotDoubles);
        const double* list = testing::open_test_list_data(host.ctx());
        EXPECT_EQ(list[0], testing::kTestDotKind);
        EXPECT_EQ(list[12], 1);
        EXPECT_EQ(list[13], 2);
    }
}

// ---------------------------------------------------------------------------------------------
// An application from source, driven as the host drives it.

TEST_F(DispatchGrowth, ApplicationEndToEnd) {
    text_ =
        "variables x n\ninit (x, n) = deal(0, 0)\nfigure \"F\"\ndraw testdot(x, 0)\n"
        "mousedown (x, n) = deal(_x1, n + 1)\nkeydown \"r\" (x) = deal(0)\n";
    app = compile_application(host, text_);
    ASSERT_EQ(app.status, 0);
    if (mv_record_words(host.ctx())[app.header + handlers(kRecordDraw)[0] + 1] == 0)
        GTEST_SKIP() << "the compiler does not yet record the variables an expression reads";
    // Runs the init handler, which sets both variables to 0. The comparison joins the two texts, x
    // first, so "00" stands for x = 0 and n = 0.
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(value("x") + value("n"), "00");
    EXPECT_EQ(host.variables_changed_calls, 1);

    Args draw;
    draw.kind = kRecordDraw;
    draw.subplot = 0;
    draw.event_inputs = true;
    draw.name = "draw";
    testing::open_test_list(host.ctx(), 0);
    ASSERT_EQ(call(handlers(kRecordDraw)[0], draw), 0);

    Args down;
    down.kind = kRecordMouseDown;
    down.event_inputs = true;
    down.name = "mousedown";
    // The handler stores `_x1`, here 3, in x and n + 1 = 1 in n, which reads as "31".
    host.ctx()->event.x1 = 3;
    host.ctx()->event.valid = FE_X1;
    ASSERT_EQ(call(handlers(kRecordMouseDown)[0], down), 0);
    EXPECT_EQ(value("x") + value("n"), "31");
    EXPECT_EQ(host.variables_changed_calls, 2);

    // The list is opened anew so that it holds the second drawing alone; its dot must now have the
    // changed x, 3.
    testing::open_test_list(host.ctx(), 0);
    ASSERT_EQ(call(handlers(kRecordDraw)[0], draw), 0);
    ASSERT_EQ(host.ctx()->open_list_length, testing::kTestDotDoubles);
    const double* list = testing::open_test_list_data(host.ctx());
    EXPECT_EQ(list[12], 3);
    EXPECT_EQ(list[13], 0);

    Args key;
    key.kind = kRecordKeyDown;
    key.key = 'r';
    key.name = "keydown";
    // The keydown payload follows its key string: a length word, then the bytes and a NUL.
    const int32_t string = handlers(kRecordKeyDown)[0];
    const int32_t bytes = mv_record_words(host.ctx())[app.header + string];
    // Skips the length word and the string with its NUL, rounded up to whole words. For "r" with 1
    // byte that is 1 + (1 + 4) / 4 = 2 words; a string of 4 bytes would need 1 + 2, as its NUL
    // starts another word.
    ASSERT_EQ(call(string + 1 + (bytes + 4) / 4, key), 0);
    EXPECT_EQ(value("x") + value("n"), "01");
    // Init, mousedown and keydown each stored variables once; the two draw calls have no outputs
    // and do not count.
    EXPECT_EQ(host.variables_changed_calls, 3);
    EXPECT_EQ(host.take_output(2), "");
}

}  // namespace
}  // namespace mervato
