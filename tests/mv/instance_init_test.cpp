// Initialisation and closing of instances, with the dispatch recording its calls: the order of
// the steps, what the record holds afterwards, failing handlers, plain scripts and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "support/variable_source.h"

namespace mervato {
namespace {

using testing::append_file_header;
using testing::append_record;
using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;
using testing::string_words;
using testing::variable_source;

struct Call {
    int32_t kind;
    int32_t offset;
    std::string name;
    bool operator==(const Call&) const = default;
};

class InstanceInit : public ::testing::Test {
protected:
    InstanceInit() {
        *handler_call_log() = HandlerCallLog{0, {}, -1, 0};
    }
    CompileOutcome compile(const std::string& text, bool single = true) {
        texts_.push_back(text);
        return compile_application(host, texts_.back(), single);
    }
    std::vector<Call> calls() {
        std::vector<Call> out;
        const HandlerCallLog* log = handler_call_log();
        for (int32_t i = 0; i < log->count; ++i) {
            out.push_back({log->calls[i].kind, log->calls[i].offset, log->calls[i].name});
        }
        return out;
    }
    // Offsets from the header of the payloads of every record of the kind.
    std::vector<Call> records(const CompileOutcome& c, int32_t kind, const char* name) {
        std::vector<Call> out;
        const int32_t* w = mv_record_words(host.ctx());
        for (int32_t i = c.header + w[c.header + 1]; i < host.ctx()->record_words &&
                                                      w[i] != kRecordFileHeader;
             i += w[i + 1]) {
            if (w[i] == kind) out.push_back({kind, i + 2 - c.header, name});
        }
        return out;
    }
    MVInstance* instance(int32_t id) { return mv_find_instance(host.ctx(), id); }

    MVTestHost host{size_t{4} << 20};
    std::vector<std::string> texts_;
};

const char kApplication[] =
    "userinterface noselectall\nvariable a\ninit (a) = 1\ninit (a) = 2\nterminate t\n"
    "figure \"F\"\ndraw f\nidle g\ndata {@\na = 3\n@}\n";

TEST_F(InstanceInit, StepsAndState) {
    const CompileOutcome out = compile(kApplication);
    ASSERT_EQ(out.status, 0);
    instance(0)->selection_mask = 5;
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(calls(), records(out, kRecordInit, "init"));
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_EQ(variable_source(host, 0, "a"), "3");  // the data block was applied
    MVInstance* r = instance(0);
    EXPECT_EQ(r->option_flags, 0x08);
    EXPECT_EQ(r->selection_mask, 0u);
    EXPECT_EQ(r->subplots[0].figure_record, records(out, kRecordFigure, "")[0].offset - 2);
    EXPECT_EQ(r->initialised, 1);
    EXPECT_EQ(r->builtin_read_level, 1);
    EXPECT_EQ(r->idle_state, 2);
    EXPECT_EQ(r->idle_mode, 0);
    EXPECT_EQ(r->next_idle_time, -1.0);
    EXPECT_EQ(r->last_idle_start, -1.0);

    // Again: the terminate handlers run before the init handlers.
    *handler_call_log() = HandlerCallLog{0, {}, -1, 0};
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    std::vector<Call> expected = records(out, kRecordTerminate, "terminate");
    for (const Call& c : records(out, kRecordInit, "init")) expected.push_back(c);
    EXPECT_EQ(calls(), expected);
}

TEST_F(InstanceInit, WithoutIdleHandlerIdleIsOff) {
    ASSERT_EQ(compile("init f").status, 0);
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(instance(0)->idle_state, 0);
    EXPECT_EQ(instance(0)->initialised, 1);
}

TEST_F(InstanceInit, FailingInitHandler) {
    ASSERT_EQ(compile(kApplication).status, 0);
    DisplayStore* store = reinterpret_cast<DisplayStore*>(mv_segment(host.ctx(), kPlotSegment));
    double* data = nullptr;
    int32_t length = 0;
    int32_t room = 0;
    ASSERT_EQ(display_store_open(store, 0, &data, &length, &room), 0);
    display_store_commit(store, 0, data, 4);
    handler_call_log()->fail_at = 1;
    handler_call_log()->answer = 29;
    EXPECT_EQ(mv_init_instance(host.holder(), 0), 29);
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_EQ(variable_source(host, 0, "a"), "");  // no data applied
    EXPECT_EQ(instance(0)->initialised, 0);
    EXPECT_EQ(instance(0)->idle_state, 0);
    EXPECT_FALSE(display_store_find(store, 0, &data, &length));
}

TEST_F(InstanceInit, PlainScriptRunsNothing) {
    int32_t id = 0;
    ASSERT_EQ(instance_new(host.ctx(), &id), 0);
    append_file_header(host.ctx(), id, "s.vrk");
    append_record(host.ctx(), kRecordScript, string_words("x = 1"));
    instance(id)->builtin_read_level = 1;
    ASSERT_EQ(mv_init_instance(host.holder(), id), 0);
    EXPECT_EQ(calls().size(), 0u);
    EXPECT_EQ(instance(id)->first_run, 1);
    EXPECT_EQ(instance(id)->builtin_read_level, 0);
    EXPECT_EQ(instance(id)->initialised, 0);
}

TEST_F(InstanceInit, UnknownInstances) {
    EXPECT_EQ(mv_init_instance(host.holder(), 7), 10042);
    EXPECT_EQ(mv_close_instance(host.holder(), 7), 10042);
}

TEST_F(InstanceInit, CloseTerminatesRemovesTheFileAndDeletes) {
    const CompileOutcome first = compile("init f\nterminate t\nterminate u", false);
    const CompileOutcome second = compile("title \"two\"\ninit g", false);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    ASSERT_EQ(first.instance, 1);
    ASSERT_EQ(second.instance, 2);
    const int32_t* w = mv_record_words(host.ctx());
    const std::vector<int32_t> later(w + second.header, w + host.ctx()->record_words);
    const std::vector<Call> terminate = records(first, kRecordTerminate, "terminate");
    ASSERT_EQ(mv_init_instance(host.holder(), 1), 0);

    *handler_call_log() = HandlerCallLog{0, {}, -1, 0};
    ASSERT_EQ(mv_close_instance(host.holder(), 1), 0);
    EXPECT_EQ(calls(), terminate);
    EXPECT_EQ(mv_find_instance(host.ctx(), 1), nullptr);
    EXPECT_EQ(host.ctx()->instance_count, 2);
    w = mv_record_words(host.ctx());
    EXPECT_EQ(std::vector<int32_t>(w + first.header, w + host.ctx()->record_words), later);
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(mv_get_title_text(host.ctx(), 2, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "two");
}

}  // namespace
}  // namespace mervato
