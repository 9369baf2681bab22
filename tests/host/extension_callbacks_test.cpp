// Old-interface functions called through their callback table: the table a call starts with,
// how results and statuses become the built-in's answer, the scratch bookkeeping of pushes, and
// the engine services the callbacks reach.
#include <gtest/gtest.h>

#include <set>

#include "host/support/extension_folder.h"

namespace mervato::testing {
namespace {

// "+read" serving "abc" on descriptor 0 in one request.
int serve_abc(EngineContext*, int fd, char* buffer, int maximum, int* count, void*) {
    // Any other descriptor gets a nonzero status, so a read from the wrong place fails instead of
    // quietly giving the same text.
    if (fd != 0) return 301;
    // Never more than the caller has room for: with a maximum of 2 only "ab" is delivered and the
    // count says 2.
    const int n = maximum < 3 ? maximum : 3;
    // No closing zero is written; the count alone tells the reader where the text ends.
    std::memcpy(buffer, "abc", size_t(n));
    *count = n;
    return 0;
}

// The handler is cast to the common handler type and must be called with the signature that its
// name "+read" stands for. The empty row closes the table, which is installed without a count.
const ExtensionEntry kReadRows[] = {
    {reinterpret_cast<ExtensionHandler>(serve_abc), nullptr, 0, "+read", 1, 0, 0, 0},
    {},
};

// VRK text that runs the call and keeps the identifier and message of its error in id and m.
std::string caught(const std::string& call) {
    // The call is passed without its semicolon, which is added here. If it raises no error, id and
    // m are not assigned, so the checks on them do not pass by accident in a fresh context.
    return "try\n  " + call + ";\ncatch\n  e = lasterror();\n  id = e.identifier;\n"
           "  m = e.message;\nend\n";
}

class ExtensionCallbacksTest : public ExtensionFolderTest {
  protected:
    void SetUp() override {
        // The base class comes first, because the context and the folder that the library is
        // copied to belong to it.
        ExtensionFolderTest::SetUp();
        // The functions the tests call by name, such as pushed3 or refkind, have to be loaded
        // before any program text runs.
        ASSERT_EQ(load_one(copy("Probe", "Probe.so")), 0);
    }
};

TEST_F(ExtensionCallbacksTest, FreshTableHoldsVersionsCallbacksAndNoCall) {
    ExtensionCallbacks cb;
    // Filled with a pattern that is not zero, so every zero and null checked below must have been
    // written by fill_extension_callbacks.
    std::memset(&cb, 0xA5, sizeof cb);
    fill_extension_callbacks(ctx, &cb);
    EXPECT_EQ(cb.version[0], 61);
    EXPECT_EQ(cb.version[1], 61);
    void* slots[kExtensionCallbackCount];
    // The callbacks must fill the space between the 8 bytes of the two versions and the context
    // exactly. A callback added without changing the count, or padding in between, stops the build
    // here.
    static_assert(sizeof slots == offsetof(ExtensionCallbacks, context) - 8);
    // Copied as raw bytes because the callbacks have different function types and could not be
    // walked as one array.
    std::memcpy(slots, reinterpret_cast<const char*>(&cb) + 8, sizeof slots);
    std::set<void*> distinct;
    for (void* slot : slots) {
        EXPECT_NE(slot, nullptr);
        distinct.insert(slot);
    }
    // A set drops duplicates, so a smaller size means that two slots were given the same callback.
    EXPECT_EQ(distinct.size(), size_t(kExtensionCallbackCount));
    // Libraries already built find a callback by its position, so the first slot and slot 32 are
    // tied to their names.
    EXPECT_EQ(reinterpret_cast<void*>(cb.get_matrix_arg), slots[0]);
    EXPECT_EQ(reinterpret_cast<void*>(cb.reverse_results), slots[32]);
    EXPECT_EQ(cb.context, ctx);
    EXPECT_EQ(cb.nargin, 0);
    EXPECT_EQ(cb.nargout, 0);
    EXPECT_EQ(cb.pushed, 0);
    EXPECT_EQ(cb.status, 0);
    // No pending call is marked by -1 and not by 0 as in the other counters.
    EXPECT_EQ(cb.pending, -1);
    EXPECT_EQ(cb.scratch_start, nullptr);
    EXPECT_EQ(cb.scratch_bytes, 0);
}

TEST_F(ExtensionCallbacksTest, AnswerAndStatusBecomeTheCallsResult) {
    // The functions named scalar answer the real part, the imaginary part and a status: 2 + 3i
    // gives [2 3 0], while the two-element [1 2] gives [-1 -1 104]. A refusal that the function
    // returns as a value leaves the run's own status at 0.
    const struct {
        const char* text;
        int status;
        const char* value;
    } cases[] = {
        {"r = pushed3();\n", 0, "1"},  // the first of three pushed
        {"r = pushed0();\n", err::tooManyArgout, "<none>"},
        {"r = fails();\n", err::unknown, "<none>"},
        {"r = failsafter(1);\n", err::tooFewArgin, "<none>"},
        {"r = anystatus(4);\n", 0, "5"},
        {"r = scalar(uint8(200));\n", 0, "[200 0 0]"},
        {"r = scalar(int8(-5));\n", 0, "[-5 0 0]"},
        {"r = scalar(single(1.5));\n", 0, "[1.5 0 0]"},
        {"r = scalar(2 + 3i);\n", 0, "[2 3 0]"},
        {"r = scalar([1 2]);\n", 0, "[-1 -1 104]"},
        {"r = scalar('a');\n", 0, "[-1 -1 46]"},
        {"r = misuse();\n", 0, "[12 125 12 3]"},
        {"r = polled();\n", 0, "0"},
        {"r = sizeerror(@sin);\n", 0, "125"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_text(c.text), c.status) << c.text << message();
        EXPECT_EQ(variable("r"), c.value) << c.text;
        // A run that ended in an error may leave frames open. They are removed first so that the
        // next line clears r where the next case will assign it.
        unwind_frames(ctx, 0);
        run_text("clear r\n");
    }
}

TEST_F(ExtensionCallbacksTest, SizeQueryAnswersWhatFitsAndPushesNothing) {
    // The query reaches into the scratch area: it answers the columns of 24 bytes in the whole
    // scratch area (r(2), read before the query) and gives the area up.
    ASSERT_EQ(run_text("r = sizequery();\nok = r(1) == r(2) && r(1) > 1000;\nrest = r(3:end);\n"),
              0)
        << message();
    // On failure the whole of r is printed, because ok joins two conditions and does not tell
    // which of them was false.
    EXPECT_EQ(variable("ok"), "logical(1)") << variable("r");
    EXPECT_EQ(variable("rest"), "[0 0 21 21 12 12 12]");
}

TEST_F(ExtensionCallbacksTest, ListsStructuresAndStructureArrays) {
    // The contents are taken out into plain variables because variable() shows a list only as
    // {...}.
    ASSERT_EQ(run_text("[l, s, a] = lists();\nl1 = l{1}; l2 = l{2}; sa = s.a; sb = s.b;\n"
                       "sz = size(a); v = a(2, 1).v; w = a(1, 2).v;\n"),
              0)
        << message();
    EXPECT_EQ(variable("l1"), "1");
    EXPECT_EQ(variable("l2"), "'ab'");
    EXPECT_EQ(variable("sa"), "1");
    EXPECT_EQ(variable("sb"), "'xy'");
    EXPECT_EQ(variable("sz"), "[2 2]");
    // The elements in the order reshape gives a 4 x 1 structure array of them.
    ASSERT_EQ(run_text("b = reshape([struct('v', 1); struct('v', 2); struct('v', 3); "
                       "struct('v', 4)], 2, 2);\nbv = b(2, 1).v; bw = b(1, 2).v;\n"),
              0)
        << message();
    EXPECT_EQ(variable("v"), variable("bv"));
    EXPECT_EQ(variable("w"), variable("bw"));
    // The two places must hold different values; otherwise the comparisons above could not notice
    // rows and columns being exchanged.
    EXPECT_NE(variable("v"), variable("w"));
}

TEST_F(ExtensionCallbacksTest, ReferencesReadArgumentsInPlace) {
    // Negative answers are statuses: -45 for the wrong kind of value, -29 for an index past the
    // end, -39 for a field that does not exist. Indexes start at 1. refarray gives the number of
    // dimensions, the dimensions, the bytes of an element, a number that differs by type, and the
    // first element, so 'ab' is 1 by 2 with 2 bytes each and begins with 97.
    const struct {
        const char* call;
        const char* value;
    } cases[] = {
        {"refkind([1 2 3])", "[1 -45]"},
        {"refkind({1, 'a', 3})", "[2 3]"},
        {"refkind(struct('a', 1, 'b', 2))", "[3 2]"},
        {"refkind([struct('v', 1); struct('v', 2)])", "[4 2]"},
        {"refkind(@sin)", "[0 -45]"},
        {"refarray([1 2 3])", "[2 1 3 8 2 1]"},
        {"refarray(int8([-4 2; 3 4]))", "[2 2 2 1 0 -4]"},
        {"refarray('ab')", "[2 1 2 2 4 97]"},
        {"refarray({1})", "-45"},
        {"refelem({5, 'ab'}, 1)", "5"},
        {"refelem({5, 'ab'}, 2)", "97"},
        {"refelem({5}, 2)", "-29"},
        {"refelem(struct('a', 1), 1)", "-45"},
        {"reffield(struct('a', 4, 'b', 7), 'b')", "7"},
        {"reffield(struct('a', 4, 'b', 7), 'nosuchfield')", "-39"},
        {"reffieldname(struct('a', 4, 'bcd', 7), 2)", "'bcd'"},
        {"reffieldname(struct('a', 4, 'bcd', 7), 3)", "-29"},
        {"refarrayfield([struct('v', 1); struct('v', 2)], 2, 'v')", "2"},
        {"refarrayfield([struct('v', 1); struct('v', 2)], 3, 'v')", "-29"},
        {"refarrayfield([struct('v', 1); struct('v', 2)], 1, 'w')", "-39"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run_text("r = " + std::string(c.call) + ";\n"), 0) << c.call << message();
        EXPECT_EQ(variable("r"), c.value) << c.call;
    }
}

TEST_F(ExtensionCallbacksTest, SetOptionsReplacesExistingFieldsOnly) {
    // Pairs are applied from left to right, so with 'a' given twice the 7 wins over [1 2 3].
    // setoptseven takes the structure as its last argument.
    const struct {
        const char* call;
        const char* a;
        const char* b;
    } cases[] = {
        {"setopts(s, 'b', 'long text')", "1", "'long text'"},
        {"setopts(s, 'a', [1 2 3], 'b', 5, 'a', 7)", "7", "5"},
        {"setopts(s)", "1", "2"},
        {"setoptseven('b', 9, s)", "1", "9"},
        {"setoptseven('a', {4}, 'b', [], s)", "{...}", "[]"},
    };
    for (const auto& c : cases) {
        // The structure is made anew for each case, and the number of fields is read to show that
        // setting options adds none.
        ASSERT_EQ(run_text("s = struct('a', 1, 'b', 2);\nr = " + std::string(c.call) +
                           ";\nra = r.a; rb = r.b; n = numel(fieldnames(r)); sb = s.b;\n"),
                  0)
            << c.call << message();
        EXPECT_EQ(variable("ra"), c.a) << c.call;
        EXPECT_EQ(variable("rb"), c.b) << c.call;
        EXPECT_EQ(variable("n"), "2") << c.call;
        EXPECT_EQ(variable("sb"), "2") << "the argument itself is unchanged";
    }
    // An unknown name is refused even when a valid pair comes before it, and a first or last
    // argument that is not a structure gives -45.
    const struct {
        const char* call;
        const char* status;
    } refused[] = {
        {"setopts(struct('a', 1), 'c', 5)", "-108"},
        {"setopts(struct('a', 1), 'a', 2, 'nosuchoption', 5)", "-108"},
        {"setopts(5, 'a', 2)", "-45"},
        {"setoptseven('a', 2, 5)", "-45"},
    };
    for (const auto& c : refused) {
        ASSERT_EQ(run_text("r = " + std::string(c.call) + ";\n"), 0) << c.call << message();
        EXPECT_EQ(variable("r"), c.status) << c.call;
    }
}

TEST_F(ExtensionCallbacksTest, StatusTwoReadsOneMoreArgumentOnce) {
    // Replaces the read service first, so the extra argument comes from serve_abc and not from the
    // real standard input.
    ASSERT_EQ(install_extension_table(ctx, kReadRows, true), 0);
    ASSERT_EQ(run_text("t = readmore();\n"), 0) << message();
    EXPECT_EQ(variable("t"), "'abc'");
    // A function that keeps asking must end in an error after its one extra argument; calling it
    // again each time would never finish.
    ASSERT_EQ(run_text(caught("always2()")), 0) << message();
    EXPECT_EQ(variable("m"), "'Extension status code error'");
    EXPECT_EQ(variable("id"), "'VRK:ext'");
}

TEST_F(ExtensionCallbacksTest, ErrorsBreaksStreamsAndDeferredCalls) {
    ASSERT_EQ(run_text(caught("raise()")), 0) << message();
    EXPECT_EQ(variable("m"), "'from old'");
    EXPECT_EQ(variable("id"), "'my:old'");

    ASSERT_EQ(run_text("texts();\n"), 0) << message();
    EXPECT_EQ(out[1], "one\nt\nthree\n");

    // The queued call runs once the statement that queued it has ended.
    ASSERT_EQ(run_text("later(@disp, 42); fprintf('after\\n');\n"), 0) << message();
    // The expected text lacks the lines of texts(), so out[1] holds the output of the latest run
    // only.
    EXPECT_EQ(out[1], "        42\nafter\n");

    BreakCounter breaks;
    breaks.stop = true;
    breaks.install(ctx);
    ExtensionCallbacks cb;
    // The table is filled by hand here and called directly, with the break counter already
    // installed and set to stop.
    fill_extension_callbacks(ctx, &cb);
    // A break is not reported through the return value, which is 0 as in the quiet case of
    // polled(). The caller has to look at the status in the table.
    EXPECT_EQ(cb.poll_break(&cb), 0);
    EXPECT_EQ(cb.status, err::halted);
}

}  // namespace
}  // namespace mervato::testing
