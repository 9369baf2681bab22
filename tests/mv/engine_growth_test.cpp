// Growth of the engine block. The test host's grow callback always moves the block and frees the
// old one, so anything still read at the old place fails under the address sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/name_table.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::MVTestHost;

constexpr size_t S = sizeof(MVEngineContext);

std::vector<int32_t> sizes_of(const MVEngineContext* ctx) {
    return {ctx->segment_size, ctx->segment_size + kSegmentCount};
}

std::string bytes_of(MVEngineContext* ctx, int segment) {
    return {mv_segment(ctx, segment), static_cast<size_t>(ctx->segment_size[segment])};
}

TEST(Growth, RecordSegmentTakesTheGrowthUpToTheLimit) {
    MVTestHost host(0x800000, 0xC00000);
    ASSERT_EQ(host.create_status(), 0);
    const std::vector<int32_t> before = sizes_of(host.ctx());
    const std::string names = bytes_of(host.ctx(), kNameSegment);
    const std::string history = bytes_of(host.ctx(), kHistorySegment);

    EXPECT_TRUE(mv_grow(host.holder(), 10006));
    EXPECT_EQ(host.block_size(), 12582912u);
    std::vector<int32_t> expected = before;
    expected[kRecordSegment] += 0x400000;
    EXPECT_EQ(sizes_of(host.ctx()), expected);
    EXPECT_EQ(bytes_of(host.ctx(), kNameSegment), names);
    EXPECT_EQ(bytes_of(host.ctx(), kHistorySegment), history);
    EXPECT_EQ(host.take_output(2), "MV memory expanded to 12.0 MB\r\n");

    // At the limit: refused, nothing changed.
    const std::string block(reinterpret_cast<const char*>(host.ctx()), host.block_size());
    EXPECT_FALSE(mv_grow(host.holder(), 10006));
    EXPECT_EQ(sizes_of(host.ctx()), expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.ctx()), host.block_size()), block);
    EXPECT_EQ(host.output(2), "");
}

TEST(Growth, SizeTexts) {
    struct Case {
        size_t bytes;
        const char* text;
    };
    for (const Case& c : {Case{12582912, "MV memory expanded to 12.0 MB"},
                          Case{900 * 1024, "MV memory expanded to 900 KB"},
                          Case{1048576, "MV memory expanded to 1.0 MB"},
                          Case{1048575, "MV memory expanded to 1023 KB"}}) {
        char text[64];
        mv_format_memory_size(c.bytes, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

// An engine with something in every segment: a variable and a function of the language engine,
// a display list, three instance records, an application name and its history value.
class FilledEngine {
public:
    // The smallest arena whose plot segment holds three instance records beside a store.
    static constexpr size_t kBlock = S + 8 + 3 * 65536;
    static constexpr int32_t kList[5] = {76, -1, -1, 1, 0};

    explicit FilledEngine(MVTestHost& host) : host_(host) {
        MVEngineContext* ctx = host.ctx();
        EXPECT_EQ(host.run("x = 42;\nfunction y = twice(a)\n y = 2 * a;\n"), 0);
        ctx->instance_count = 3;
        const int32_t store_bytes = ctx->segment_size[kPlotSegment] - 3 * kInstanceRecordBytes;
        display_store_init(store(), store_bytes / 8);
        double* data = nullptr;
        int32_t usable = 0, free_total = 0;
        display_store_largest_free(store(), &data, &usable, true, &free_total);
        EXPECT_GE(usable, 5);
        for (int k = 0; k < 5; ++k) data[k] = kList[k];
        display_store_commit(store(), 0, data, 5);
        for (int32_t i = 0; i < 3; ++i) {
            char* r = instance_record(ctx, i);
            for (int32_t b = 4; b < kInstanceRecordBytes; ++b) r[b] = static_cast<char>(i * 7 + b);
            std::memcpy(r, &i, sizeof i);
        }
        EXPECT_EQ(name_table_add(names(), "alpha", -1, &alpha_), 0);
        VariableHistory* h = history();
        EXPECT_EQ(history_add_set(h, 0), 0);
        EXPECT_EQ(history_add_variable(h, 0, alpha_, false), 0);
        EXPECT_EQ(history_reset_levels(h, 0), 0);
        void* value = nullptr;
        EXPECT_EQ(history_store_value(h, 0, 0, alpha_, 2, &value), 0);
        if (value != nullptr) {
            static_cast<double*>(value)[0] = 1.5;
            static_cast<double*>(value)[1] = -2.5;
        }
    }

    void expect_intact() {
        MVEngineContext* ctx = host_.ctx();
        EXPECT_EQ(host_.run("disp(x + twice(1))"), 0);
        EXPECT_EQ(host_.take_output(1), "        44\r\n");

        const int32_t region = (ctx->segment_size[kPlotSegment] - 3 * kInstanceRecordBytes) / 8;
        EXPECT_TRUE(display_store_is_consistent(store(), region));
        double* data = nullptr;
        int32_t n = 0;
        ASSERT_TRUE(display_store_find(store(), 0, &data, &n));
        ASSERT_EQ(n, 5);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(data[k], kList[k]);
        }

        for (int32_t i = 0; i < 3; ++i) {
            const char* r = instance_record(ctx, i);
            int32_t id = -1;
            std::memcpy(&id, r, sizeof id);
            EXPECT_EQ(id, i);
            int32_t wrong = 0;
            for (int32_t b = 4; b < kInstanceRecordBytes; ++b)
                wrong += r[b] != static_cast<char>(i * 7 + b);
            EXPECT_EQ(wrong, 0) << "record " << i;
        }

        int32_t id = -1;
        EXPECT_EQ(name_table_find(names(), "alpha", -1, &id), 0);
        EXPECT_EQ(id, alpha_);
        EXPECT_EQ(name_table_find(names(), "_x", -1, &id), 0);
        EXPECT_EQ(id, 5);

        int32_t length = 0;
        void* value = nullptr;
        ASSERT_EQ(history_get_value(history(), 0, 0, alpha_, &length, &value), 0);
        ASSERT_EQ(length, 2);
        EXPECT_EQ(static_cast<double*>(value)[0], 1.5);
        EXPECT_EQ(static_cast<double*>(value)[1], -2.5);

        EXPECT_EQ(ctx->call.context, ctx);
        EXPECT_EQ(mv_language(ctx)->host_object, &ctx->call);
    }

private:
    DisplayStore* store() {
        return reinterpret_cast<DisplayStore*>(mv_segment(host_.ctx(), kPlotSegment));
    }
    MVNameTable* names() {
        return reinterpret_cast<MVNameTable*>(mv_segment(host_.ctx(), kNameSegment));
    }
    VariableHistory* history() {
        return reinterpret_cast<VariableHistory*>(mv_segment(host_.ctx(), kHistorySegment));
    }

    MVTestHost& host_;
    int32_t alpha_ = -1;
};

TEST(Growth, EachCodeGrowsItsSegmentAndKeepsEveryContent) {
    struct Case {
        int code;
        int segment;  // the one segment that grows; -1: all in the creation proportions
    };
    for (const Case& c : {Case{3, kLanguageSegment}, Case{10001, kPlotSegment},
                          Case{10006, kRecordSegment}, Case{10009, kHistorySegment},
                          Case{10000, -1}, Case{10003, -1}, Case{10008, -1}}) {
        SCOPED_TRACE(c.code);
        MVTestHost host(FilledEngine::kBlock, 4 * FilledEngine::kBlock);
        ASSERT_EQ(host.create_status(), 0);
        FilledEngine filled(host);
        const MVEngineContext* old_ctx = host.ctx();
        const std::vector<int32_t> before = sizes_of(host.ctx());
        const int32_t data_capacity = mv_language(host.ctx())->data_capacity;

        ASSERT_TRUE(mv_grow(host.holder(), c.code));
        EXPECT_NE(host.ctx(), old_ctx);
        const std::vector<int32_t> after = sizes_of(host.ctx());
        int32_t arena = 0;
        for (int k = 0; k < kSegmentCount; ++k) {
            arena += after[k];
            if (c.segment >= 0 && k != c.segment) {
                EXPECT_EQ(after[k], before[k]) << k;
            }
            if (c.segment < 0 || k == c.segment) {
                EXPECT_GT(after[k], before[k]) << k;
            }
        }
        EXPECT_EQ(static_cast<size_t>(arena), (host.block_size() - S - 8) & ~size_t{2047});
        if (c.segment < 0) {
            EXPECT_EQ(after[0], arena / 8 * 3);
            EXPECT_EQ(after[2], arena / 32);
        }
        if (c.code == 3) {
            EXPECT_GT(mv_language(host.ctx())->data_capacity, data_capacity);
        }
        if (c.code == 10009) {
            auto* h = reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
            EXPECT_EQ(h->size, after[kHistorySegment]);
        }
        filled.expect_intact();
    }
}

TEST(Growth, RefusedGrowthChangesNothing) {
    struct Case {
        const char* name;
        bool callback;
        bool answer;
        bool enlarges;
    };
    for (const Case& c : {Case{"no callback", false, true, true},
                          Case{"callback answers false", true, false, true},
                          Case{"true without enlarging", true, true, false}}) {
        SCOPED_TRACE(c.name);
        MVTestHost host(kMinimumMVBlock, 4 * kMinimumMVBlock);
        ASSERT_EQ(host.create_status(), 0);
        ASSERT_EQ(host.run("x = 42;"), 0);
        if (!c.callback) mv_set_grow_callback(host.ctx(), nullptr, nullptr);
        host.grow_answer = c.answer;
        host.grow_enlarges = c.enlarges;
        const size_t size = host.block_size();
        const std::vector<int32_t> before = sizes_of(host.ctx());
        const std::string arena(mv_segment(host.ctx(), kPlotSegment),
                                size - S - static_cast<size_t>(before[0]));

        EXPECT_FALSE(mv_grow(host.holder(), 10006));
        EXPECT_EQ(host.block_size(), size);
        EXPECT_EQ(sizes_of(host.ctx()), before);
        EXPECT_EQ(std::string(mv_segment(host.ctx(), kPlotSegment), arena.size()), arena);
        EXPECT_EQ(host.run("disp(x)"), 0);
        EXPECT_EQ(host.take_output(1), "        42\r\n");
    }
}

TEST(Growth, RetryLoop) {
    MVTestHost host(kMinimumMVBlock, 8 * kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    // 10002 is no growth code: returned at once.
    int calls = 0;
    EXPECT_EQ(mv_with_growth(host.holder(), [&](MVEngineContext*) { return ++calls, 10002; }),
              10002);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host.grow_calls, 0);

    auto add = [](MVEngineContext* ctx, const std::string& name, int32_t* id) {
        auto* names = reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
        return name_table_add(names, name.c_str(), -1, id);
    };
    for (int k = 0; k < 100; ++k) {
        int32_t id = -1;
        const std::string name = "name" + std::to_string(k);
        ASSERT_EQ(mv_with_growth(host.holder(),
                                 [&](MVEngineContext* ctx) { return add(ctx, name, &id); }),
                  0);
        EXPECT_EQ(id, 106 + k);
    }
    EXPECT_GT(host.grow_calls, 0);

    // At the limit the loop ends with the code.
    int status = 0;
    for (int k = 0; k < 100000 && status == 0; ++k) {
        int32_t id = -1;
        const std::string name = "more" + std::to_string(k);
        status = mv_with_growth(host.holder(),
                                [&](MVEngineContext* ctx) { return add(ctx, name, &id); });
    }
    EXPECT_EQ(status, 10003);
    EXPECT_EQ(host.block_size(), 8 * kMinimumMVBlock);
}

std::vector<EngineContext*> g_deferred_contexts;
int record_deferred(EngineContext* ctx, void*) {
    g_deferred_contexts.push_back(ctx);
    return 0;
}

TEST(Growth, DeferredCallTakenBeforeTheMoveRunsOnTheMovedEngine) {
    MVTestHost host(kMinimumMVBlock, 4 * kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    DeferredCallRecord record{};
    get_deferred_call_hooks(host.lang(), &record);
    ASSERT_TRUE(mv_grow(host.holder(), 10000));
    EXPECT_EQ(record.resolver(record.target), host.lang());
    g_deferred_contexts.clear();
    ASSERT_TRUE(record.queue_native(record, &record_deferred, nullptr));
    EXPECT_EQ(host.run("x = 1;"), 0);
    EXPECT_EQ(g_deferred_contexts, std::vector<EngineContext*>{host.lang()});
}

}  // namespace
}  // namespace mervato
