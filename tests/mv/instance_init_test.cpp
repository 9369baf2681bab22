// Initialisation and closing of instances, with handlers that write variables: the order of
// the steps, what the record holds afterwards, failing handlers, plain scripts and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "support/test_rows.h"

namespace mervato {
namespace {

using testing::append_file_header;
using testing::append_record;
using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;
using testing::string_words;

// Every test runs on its own fixture object, so nothing that one test compiles or initialises
// carries over to the next. The checks read three places after a call: the instance record, the
// variable history and the compiled record words.
class InstanceInit : public ::testing::Test {
protected:
    InstanceInit() { testing::install_test_rows(host); }
    CompileOutcome compile(const std::string& text, bool single = true) {
        // The stored copy is what gets compiled, so the argument may be a temporary. A later
        // push_back can move the earlier strings, so keep no reference into texts_ across two
        // compiles.
        texts_.push_back(text);
        return compile_application(host, texts_.back(), single);
    }
    // Offsets from the header of the payloads of every record of the kind.
    std::vector<int32_t> records(const CompileOutcome& c, int32_t kind) {
        std::vector<int32_t> out;
        const int32_t* w = mv_record_words(host.ctx());
        // A record begins with its kind and its total length in words, so adding w[i + 1] leads to
        // the next one. The length at c.header + 1 skips the file header itself, and the walk ends
        // at the next file's header or at the end of the words in use.
        for (int32_t i = c.header + w[c.header + 1]; i < host.ctx()->record_words &&
                                                      w[i] != kRecordFileHeader;
             i += w[i + 1]) {
            // Two words precede the payload: with the header at 100 and a record at 130 the entry
            // is 32. A caller that needs the record's start subtracts 2 again.
            if (w[i] == kind) out.push_back(i + 2 - c.header);
        }
        return out;
    }
    // The real scalar a variable holds at the current level; -1 without a value.
    double value(int32_t instance, const char* name) {
        MVEngineContext* ctx = host.ctx();
        int32_t id = 0;
        // EXPECT is used because gtest's ASSERT macros need a function returning void. After an
        // unknown name the lookup therefore still goes on, with the failure already noted.
        EXPECT_EQ(name_table_find(reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment)),
                                  name, static_cast<int32_t>(std::strlen(name)), &id),
                  0);
        int32_t length = 0;
        void* data = nullptr;
        auto* history = reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
        // A missing value and an empty one both give -1, so an application tested through this
        // helper must not store -1 itself.
        if (history_get_value(history, instance, 0, id, &length, &data) != 0 || length == 0)
            return -1;
        EngineContext* lang = host.lang();
        double x = 0;
        EXPECT_EQ(push_packed(lang, data), 0);
        EXPECT_EQ(pop_real_scalar(lang, &x), 0);
        return x;
    }
    MVInstance* instance(int32_t id) { return mv_find_instance(host.ctx(), id); }

    MVTestHost host{size_t{4} << 20};
    std::vector<std::string> texts_;
};

// b shows that the first init handler ran, a that the second ran after it, c that the data
// block was applied; the output shows that re-initialising runs the terminate handler before the
// init handlers.
const char kApplication[] =
    "userinterface noselectall\nvariables a b c\ninit (a, b) = deal(1, 1)\ninit (a) = 2\n"
    "init fprintf('i')\nterminate fprintf('t')\nfigure \"F\"\ndraw f\nidle g\n"
    "data {@\nc = 3;\n@}\n";

TEST_F(InstanceInit, StepsAndState) {
    const CompileOutcome out = compile(kApplication);
    ASSERT_EQ(out.status, 0);
    // A nonzero mask beforehand lets the later check for 0 show that initialisation clears the
    // selection.
    instance(0)->selection_mask = 5;
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(value(0, "a"), 2);
    EXPECT_EQ(value(0, "b"), 1);
    EXPECT_EQ(value(0, "c"), 3);
    EXPECT_EQ(host.take_output(1), "i");
    MVInstance* r = instance(0);
    EXPECT_EQ(r->option_flags, 0x08);
    EXPECT_EQ(r->selection_mask, 0u);
    // The helper returns payload offsets, while the subplot holds the offset of the record's first
    // word, hence the 2.
    EXPECT_EQ(r->subplots[0].figure_record, records(out, kRecordFigure)[0] - 2);
    EXPECT_EQ(r->initialised, 1);
    EXPECT_EQ(r->builtin_read_level, 1);
    EXPECT_EQ(r->idle_state, 2);
    EXPECT_EQ(r->idle_mode, 0);
    EXPECT_EQ(r->next_idle_time, -1.0);
    EXPECT_EQ(r->last_idle_start, -1.0);

    // Again: the terminate handlers run before the init handlers.
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    // The earlier take_output emptied the buffer, so this text comes from the second
    // initialisation alone.
    EXPECT_EQ(host.take_output(1), "ti");
    EXPECT_EQ(value(0, "b"), 1);
    EXPECT_EQ(value(0, "a"), 2);
    // Two init handlers return values and they ran twice, which makes four. Storing a and b
    // together counts once, and the data block and the fprintf handlers add nothing.
    EXPECT_EQ(host.variables_changed_calls, 4);
}

TEST_F(InstanceInit, WithoutIdleHandlerIdleIsOff) {
    ASSERT_EQ(compile("variables a\ninit (a) = 1").status, 0);
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(value(0, "a"), 1);
    // The same field is 2 in the test above, whose application has an idle handler.
    EXPECT_EQ(instance(0)->idle_state, 0);
    EXPECT_EQ(instance(0)->initialised, 1);
}

TEST_F(InstanceInit, FailingInitHandler) {
    ASSERT_EQ(compile("variables a b c\ninit (a) = 1\ninit t_fail(29)\ninit (b) = 2\nidle g\n"
                      "data {@\nc = 3\n@}\n")
                  .status,
              0);
    DisplayStore* store = reinterpret_cast<DisplayStore*>(mv_segment(host.ctx(), kPlotSegment));
    double* data = nullptr;
    int32_t length = 0;
    int32_t room = 0;
    // An entry for instance 0 is committed first so that the final lookup has something to lose:
    // the failed initialisation must leave no display list behind.
    ASSERT_EQ(display_store_open(store, 0, &data, &length, &room), 0);
    display_store_commit(store, 0, data, 4);
    // The failing handler's error comes back as the result of the whole initialisation. What ran
    // before it is not rolled back, and the later steps, namely the third handler, the data block
    // and switching idle on, do not happen.
    EXPECT_EQ(mv_init_instance(host.holder(), 0), err::indexOutOfRange);
    EXPECT_EQ(value(0, "a"), 1) << "the first handler's outputs stay";
    EXPECT_EQ(value(0, "b"), -1) << "no handler runs after the failing one";
    EXPECT_EQ(value(0, "c"), -1) << "no data is applied";
    EXPECT_EQ(instance(0)->initialised, 0);
    EXPECT_EQ(instance(0)->idle_state, 0);
    EXPECT_FALSE(display_store_find(store, 0, &data, &length));
}

TEST_F(InstanceInit, PlainScriptRunsNothing) {
    int32_t id = 0;
    ASSERT_EQ(instance_new(host.ctx(), &id), 0);
    append_file_header(host.ctx(), id, "s.vrk");
    append_record(host.ctx(), kRecordScript, string_words("x = 1"));
    // Set to 1 so that the check for 0 below shows a reset. A plain script succeeds without being
    // marked as initialised; first_run is set instead.
    instance(id)->builtin_read_level = 1;
    ASSERT_EQ(mv_init_instance(host.holder(), id), 0);
    EXPECT_EQ(host.variables_changed_calls, 0);
    EXPECT_EQ(instance(id)->first_run, 1);
    EXPECT_EQ(instance(id)->builtin_read_level, 0);
    EXPECT_EQ(instance(id)->initialised, 0);
}

TEST_F(InstanceInit, UnknownInstances) {
    EXPECT_EQ(mv_init_instance(host.holder(), 7), 10042);
    EXPECT_EQ(mv_close_instance(host.holder(), 7), 10042);
}

TEST_F(InstanceInit, CloseTerminatesRemovesTheFileAndDeletes) {
    // With single off the two applications get instances of their own, 1 and 2, so closing one can
    // be checked against the other.
    const CompileOutcome first =
        compile("variables v\ninit (v) = 1\nterminate (v) = 2\nterminate (v) = 3", false);
    const CompileOutcome second = compile("title \"two\"\ninit g", false);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    ASSERT_EQ(first.instance, 1);
    ASSERT_EQ(second.instance, 2);
    const int32_t* w = mv_record_words(host.ctx());
    // This is a copy, not a pointer into the records, because closing the first instance shifts
    // the words that w points to.
    const std::vector<int32_t> later(w + second.header, w + host.ctx()->record_words);
    ASSERT_EQ(mv_init_instance(host.holder(), 1), 0);
    EXPECT_EQ(value(1, "v"), 1);

    // Each of the two terminate handlers stores once.
    const int changes = host.variables_changed_calls;
    ASSERT_EQ(mv_close_instance(host.holder(), 1), 0);
    EXPECT_EQ(host.variables_changed_calls, changes + 2);
    EXPECT_EQ(mv_find_instance(host.ctx(), 1), nullptr);
    EXPECT_EQ(host.ctx()->instance_count, 2);
    // The base pointer is fetched again before the records are read after the removal.
    w = mv_record_words(host.ctx());
    // The second file now starts where the first one did, with its words unchanged. That works
    // because positions inside a file are offsets from its header.
    EXPECT_EQ(std::vector<int32_t>(w + first.header, w + host.ctx()->record_words), later);
    const char* text = nullptr;
    int32_t length = 0;
    // Instance 2 keeps its id and still finds its title although its records have moved.
    ASSERT_EQ(mv_get_title_text(host.ctx(), 2, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "two");
}

}  // namespace
}  // namespace mervato
