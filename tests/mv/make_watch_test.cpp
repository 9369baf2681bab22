// Make and watch propagation over a compiled application whose handlers log their calls through
// t_log: which derived variables lose their values, which make handlers run in which order and
// what they store, and which watch handlers a sweep runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/application_fixture.h"
#include "support/record_writer.h"

namespace mervato {
namespace {

using testing::append_record;
using testing::LoggedCall;

// Variables a, b, c, p, q with make handlers b = a + 1, c = 10 b and (p, q) = (a, 2 a), each
// logging its index, and keydown handlers "r" reading c, "s" storing a and p, "t" storing a and
// c. The keydown records are written by hand: only their id lists matter here.
class MakeWatch : public testing::ApplicationTest {
protected:
    MakeWatch() {
        compile("variables a b c p q\n"
                "make (b) = t_log(0, a + 1)\n"
                "make (c) = t_log(1, 10 * b)\n"
                "make (p, q) = t_log(2, a, 2 * a)\n");
        const int32_t a = id_of("a"), c = id_of("c"), p = id_of("p");
        keydown("r", {t_log_word(), 2, 1, p, constant(3), c});
        keydown("s", {-1, 0, 2, a, p});
        keydown("t", {-1, 0, 2, a, c});
        for (const char* v : {"a", "b", "c", "p", "q"}) set(v, 1);
    }
    void keydown(const char* key, const std::vector<int32_t>& payload) {
        std::vector<int32_t> words = testing::string_words(key);
        words.insert(words.end(), payload.begin(), payload.end());
        append_record(ctx(), kRecordKeyDown, words);
    }
    // The payload offset of the n-th keydown handler (after its one-character key string).
    int32_t key_handler(size_t n) { return handler(kRecordKeyDown, n, 2 + 2); }
    static LoggedCall make_call(int32_t n) { return {kRecordMake, n}; }
    // Calls the keydown handler "r" at top level.
    int call_key_r() {
        return mv_call_handler(host.holder(), outcome.instance, key_handler(0), false, true, false,
                               -1, kRecordKeyDown, false, 'r', 1, -1, nullptr, 0, nullptr,
                               "keydown");
    }
    int run_for(int32_t offset, int32_t level = 0) {
        return run_make_handlers(host.holder(), outcome.instance, offset, level, true);
    }
};

TEST_F(MakeWatch, InputsWithValuesRunNothing) {
    EXPECT_FALSE(make_request_inputs(ctx(), outcome.instance, key_handler(0), 0));
    EXPECT_EQ(run_for(key_handler(0)), 0);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(no_marks(1));
}

TEST_F(MakeWatch, StoringDiscardsEveryDependentOutput) {
    set("a", 5);
    ASSERT_EQ(invalidate_make_outputs(ctx(), outcome.instance, key_handler(1), false), 0);
    EXPECT_EQ(get("a"), 5);
    EXPECT_EQ(get("p"), 1);  // stored by the handler itself
    for (const char* v : {"b", "c", "q"}) EXPECT_FALSE(has(v)) << v;
    EXPECT_TRUE(no_marks(1));

    // The chain is followed backwards to the first make handler that can run, then forwards;
    // the handler reading c receives the value computed for it.
    EXPECT_EQ(call_key_r(), 0);
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{make_call(0), make_call(1), {kRecordKeyDown, 3}}));
    EXPECT_EQ(get("b"), 6);
    EXPECT_EQ(get("c"), 60);
    EXPECT_EQ(get("p"), 60);
    EXPECT_EQ(get("a"), 5);
    EXPECT_TRUE(no_marks(1));
}

TEST_F(MakeWatch, StoredVariablesKeepTheirValuesDownstream) {
    // A handler storing a and c: b depends on a and loses its value; c depends on b but was
    // stored by the same handler and keeps it.
    set("c", 6);
    ASSERT_EQ(invalidate_make_outputs(ctx(), outcome.instance, key_handler(2), false), 0);
    EXPECT_FALSE(has("b"));
    EXPECT_EQ(get("c"), 6);
    EXPECT_TRUE(no_marks(1));
}

TEST_F(MakeWatch, SingleVariableInvalidation) {
    ASSERT_EQ(invalidate_make_outputs(ctx(), outcome.instance, id_of("b"), true), 0);
    EXPECT_TRUE(has("a") && has("b") && has("p") && has("q"));
    EXPECT_FALSE(has("c"));
    EXPECT_EQ(invalidate_make_outputs(ctx(), 99, id_of("b"), true), mverr::nonexistentInstance);
}

TEST_F(MakeWatch, ReadyMakeHandlerIsChosenInRecordOrder) {
    struct Case {
        std::vector<const char*> missing;
        std::vector<LoggedCall> expected;
    };
    const std::vector<Case> cases = {
        {{"c"}, {make_call(1)}},
        {{"b", "c"}, {make_call(0), make_call(1)}},
        // An input that nothing computes: its dependants never run.
        {{"a", "b", "c"}, {}},
    };
    for (const Case& k : cases) {
        for (const char* v : {"a", "b", "c", "p", "q"}) set(v, 1);
        for (const char* v : k.missing) clear(v);
        clear_calls();
        EXPECT_EQ(run_for(key_handler(0)), 0);
        EXPECT_EQ(calls(), k.expected) << k.missing.size();
        EXPECT_TRUE(no_marks(1));
    }
}

TEST_F(MakeWatch, EveryVariableOfTheInstance) {
    clear("q");
    EXPECT_TRUE(make_request_inputs(ctx(), outcome.instance, -1, 0));
    EXPECT_TRUE(history_is_invalidated(history(), outcome.instance, 0, id_of("q")));
    clear_calls();
    EXPECT_EQ(run_for(-1), 0);
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{make_call(2)}));
    EXPECT_TRUE(no_marks(1));
}

TEST_F(MakeWatch, PreviousLevel) {
    ASSERT_EQ(history_push_level(history(), outcome.instance, UndoReason::key_press), 0);
    clear("b", 1);
    clear("c", 1);
    EXPECT_TRUE(has("b") && has("c"));
    set("a", 4, 1);
    set("a", 7);
    EXPECT_EQ(run_for(key_handler(0), 1), 0);
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{make_call(0), make_call(1)}));
    // Read and stored one level back; the current level is unchanged.
    EXPECT_EQ(get("b", 1), 5);
    EXPECT_EQ(get("c", 1), 50);
    EXPECT_EQ(get("b"), 1);
    EXPECT_EQ(get("c"), 1);
    EXPECT_TRUE(no_marks(2));
}

TEST_F(MakeWatch, FailingMakeHandlerEndsTheStep) {
    clear("b");
    clear("c");
    fail_call(0, 77);
    EXPECT_EQ(run_for(key_handler(0)), 77);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(no_marks(1));

    // The handler that needed the value fails with the make handler's error and runs nothing.
    clear_calls();
    fail_call(0, 77);
    EXPECT_EQ(call_key_r(), 77);
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{make_call(0)}));
    EXPECT_EQ(get("p"), 1);
    fail_call(-1, 0);

    // A top-level call while a handler runs is turned away before the make step.
    clear_calls();
    ctx()->handler_running = 1;
    EXPECT_EQ(call_key_r(), 402);
    ctx()->handler_running = 0;
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(has("b"));
    EXPECT_TRUE(no_marks(1));
}

TEST_F(MakeWatch, NoFile) {
    EXPECT_FALSE(make_request_inputs(ctx(), 99, -1, 0));
    EXPECT_EQ(run_make_handlers(host.holder(), 99, -1, 0, true), mverr::nonexistentInstance);
    EXPECT_EQ(mv_run_watch(host.holder(), 99), mverr::nonexistentInstance);
}

// A chain v1 = v0 + 1 .. v5 = v4 + 1 written in either record order, beside make records that
// nothing needs (enough of them to exceed the tables of the fast road): the handler reading v5
// gets the make handlers run in chain order whatever the road.
class MakeChain : public testing::ApplicationTest {};

TEST_F(MakeChain, RunsInChainOrderOnEitherRoad) {
    struct Case {
        int unrelated;
        bool reversed;
    };
    for (const Case& k : {Case{0, false}, Case{0, true}, Case{300, false}, Case{300, true}}) {
        SCOPED_TRACE(std::to_string(k.unrelated) + (k.reversed ? " reversed" : " forward"));
        std::string text = "variables out v0 v1 v2 v3 v4 v5";
        for (int w = 0; w < k.unrelated; ++w) text += " w" + std::to_string(w);
        text += "\n";
        for (int w = 0; w < k.unrelated; ++w) {
            text += "make (w" + std::to_string(w) + ") = t_log(99, v0)\n";
        }
        for (int n = 1; n <= 5; ++n) {
            const int v = k.reversed ? 6 - n : n;
            text += "make (v" + std::to_string(v) + ") = t_log(" + std::to_string(v) + ", v" +
                    std::to_string(v - 1) + " + 1)\n";
        }
        text += "resize (out) = deal(v5)\n";
        compile(text);
        set("v0", 10);
        clear_calls();
        EXPECT_EQ(run_make_handlers(host.holder(), outcome.instance, handler(kRecordResize), 0,
                                    true),
                  0);
        std::vector<LoggedCall> expected;
        for (int32_t v = 1; v <= 5; ++v) expected.push_back({kRecordMake, v});
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(get("v5"), 15);
        EXPECT_FALSE(has("w0"));
        EXPECT_TRUE(no_marks(1));
    }
}

class Watch : public testing::ApplicationTest {
protected:
    Watch() {
        compile("variables a p z\n");
        const int32_t z = id_of("z");
        append_record(ctx(), kRecordWatch, {0, t_log_word(), 1, 1, z, constant(0)});
        append_record(ctx(), kRecordWatch,
                      {2, id_of("a"), id_of("p"), t_log_word(), 1, 1, z, constant(1)});
        clear_calls();
    }
    static LoggedCall watch_call(int32_t n) { return {kRecordWatch, n}; }
};

TEST_F(Watch, WatchedVariablesWithValues) {
    struct Case {
        const char* set_name;
        bool empty;
        bool both_run;
    };
    for (const Case& k : {Case{nullptr, false, false}, Case{"a", false, true},
                          Case{"p", true, true}}) {
        for (const char* v : {"a", "p"}) {
            if (has(v)) clear(v);
        }
        if (k.set_name != nullptr) set(k.set_name, 3, 0, k.empty);
        clear_calls();
        EXPECT_EQ(mv_run_watch(host.holder(), outcome.instance), 0);
        std::vector<LoggedCall> expected = {watch_call(0)};
        if (k.both_run) expected.push_back(watch_call(1));
        EXPECT_EQ(calls(), expected) << (k.set_name ? k.set_name : "none");
    }
}

TEST_F(Watch, FirstFailureEndsTheSweep) {
    set("a", 1);
    fail_call(0, 9);
    EXPECT_EQ(mv_run_watch(host.holder(), outcome.instance), 9);
    EXPECT_EQ(calls().size(), 1u);
}

}  // namespace
}  // namespace mervato
