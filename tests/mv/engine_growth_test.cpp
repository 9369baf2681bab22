// Room in the engine block: the block never moves or grows; the language engine's areas are
// re-split in place for the one that filled, moving only what is in use, and the other segments
// keep their sizes. mv_create_for_language gives the language engine all but a small block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "mv/mv.h"
#include "mv/name_table.h"
#include "support/mv_test_host.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::MVTestHost;

constexpr size_t S = sizeof(MVEngineContext);

std::vector<int32_t> sizes_of(const MVEngineContext* ctx) {
    return {ctx->segment_size, ctx->segment_size + kSegmentCount};
}

// Capacities of the four language areas in bytes: data, heap, descriptors, code.
std::vector<int64_t> areas_of(const EngineContext* lang) {
    return {8 * int64_t{lang->data_capacity}, 8 * int64_t{lang->heap_capacity},
            4 * int64_t{lang->descriptor_capacity}, 2 * int64_t{lang->code_size}};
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

TEST(Growth, EachAreaCodeReSplitsTheLanguageSegmentInPlace) {
    struct Case {
        int code;
        int area;  // index in areas_of
    };
    for (const Case& c : {Case{3, 0}, Case{4, 0}, Case{5, 1}, Case{1, 2}, Case{2, 2}, Case{6, 3},
                          Case{err::exprTooLarge, 0}}) {
        SCOPED_TRACE(c.code);
        MVTestHost host(FilledEngine::kBlock);
        ASSERT_EQ(host.create_status(), 0);
        FilledEngine filled(host);
        MVEngineContext* ctx = host.ctx();
        const std::vector<int32_t> segments = sizes_of(ctx);
        const std::vector<int64_t> before = areas_of(mv_language(ctx));
        const int64_t total = before[0] + before[1] + before[2] + before[3];

        ASSERT_TRUE(mv_grow(host.holder(), c.code));
        EXPECT_EQ(host.ctx(), ctx);
        EXPECT_EQ(sizes_of(ctx), segments);
        const std::vector<int64_t> after = areas_of(mv_language(ctx));
        EXPECT_EQ(after[0] + after[1] + after[2] + after[3], total);
        for (int k = 0; k < 4; ++k) {
            if (k == c.area) {
                EXPECT_GT(after[k], before[k]) << k;
            } else {
                EXPECT_LT(after[k], before[k]) << k;
            }
        }
        filled.expect_intact();
    }
}

TEST(Growth, SegmentCodesAndSpentAreasChangeNothing) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    ASSERT_EQ(host.run("x = 42;"), 0);
    MVEngineContext* ctx = host.ctx();
    for (int code : {10000, 10001, 10003, 10006, 10008, 10009, 7, 185, 205}) {
        SCOPED_TRACE(code);
        const std::vector<int64_t> before = areas_of(mv_language(ctx));
        const std::string block(reinterpret_cast<const char*>(ctx), kMinimumMVBlock);
        EXPECT_FALSE(mv_grow(host.holder(), code));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctx), kMinimumMVBlock), block);
    }
    // Repeated re-splits for the data stack drain the others down to their floors.
    int splits = 0;
    while (mv_grow(host.holder(), 3)) ++splits;
    EXPECT_GT(splits, 0);
    EXPECT_LT(splits, 40);
    EXPECT_EQ(host.run("disp(x)"), 0);
    EXPECT_EQ(host.take_output(1), "        42\r\n");
}

TEST(Growth, RetryLoopRepeatsOnlyWhatRoomCures) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    // 10002 is no growth code, and a full name table (10003) is not cured by a re-split: each
    // operation runs once.
    for (int code : {10002, 10003}) {
        int calls = 0;
        EXPECT_EQ(mv_with_growth(host.holder(), [&](MVEngineContext*) { return ++calls, code; }),
                  code);
        EXPECT_EQ(calls, 1);
    }
    // A full data stack is: the operation runs again after the re-split.
    int calls = 0;
    EXPECT_EQ(mv_with_growth(host.holder(),
                             [&](MVEngineContext*) { return ++calls == 1 ? 3 : 0; }),
              0);
    EXPECT_EQ(calls, 2);
    // An operation that needs more than the block holds, alternating between two areas that
    // trade room back and forth, still ends with its error.
    calls = 0;
    const int last = mv_with_growth(host.holder(),
                                    [&](MVEngineContext*) { return ++calls % 2 ? 3 : 1; });
    EXPECT_EQ(calls, kMaxRoomAttempts + 1);
    EXPECT_EQ(last, calls % 2 ? 3 : 1);
    EXPECT_EQ(host.run("y = 1;"), 0);
}

// Runs a command line of instance 0 in an engine without a host; the status.
int run_line(MVEngineContext* ctx, const char* text) {
    call_context_init(&ctx->call, ctx, 0, 1);
    EngineContext* lang = mv_language(ctx);
    int status = execute_command_line(lang, text, static_cast<int32_t>(std::strlen(text)), true);
    while (status == err::suspended) status = vm_run(lang, 0);
    return status;
}

TEST(Growth, LanguageEngineCanTakeTheBlockWhole) {
    // As vrk creates it: the application segments as a small block has them.
    const size_t small = kMinimumMVBlock, block = 4 * kMinimumMVBlock;
    std::vector<uint64_t> storage(block / 8);
    int32_t expected[kSegmentCount];
    mv_split_arena(small, expected);
    MVEngineContext* ctx = nullptr;
    ASSERT_EQ(mv_create_for_language(&ctx, storage.data(), block, small, "utf-8", 2), 0);
    int64_t arena = 0;
    for (int k = 0; k < kSegmentCount; ++k) {
        arena += ctx->segment_size[k];
        if (k != kLanguageSegment) {
            EXPECT_EQ(ctx->segment_size[k], expected[k]) << k;
        }
    }
    EXPECT_EQ(static_cast<size_t>(arena), (block - S - 8) & ~size_t{2047});
    EXPECT_EQ(run_line(ctx, "x = 42;\nfunction y = twice(a)\n y = 2 * a;\n"), 0);
    EXPECT_EQ(run_line(ctx, "if x + twice(1) ~= 44, error('lost'); end"), 0);
    // The application part may not be larger than the block, nor below an engine's least.
    MVEngineContext* refused = nullptr;
    EXPECT_EQ(mv_create_for_language(&refused, storage.data(), small, block, "utf-8", 2), 10004);
    EXPECT_EQ(mv_create_for_language(&refused, storage.data(), block, 4096, "utf-8", 2), 10004);
    EXPECT_EQ(refused, nullptr);
}

std::vector<EngineContext*> g_deferred_contexts;
int record_deferred(EngineContext* ctx, void*) {
    g_deferred_contexts.push_back(ctx);
    return 0;
}

TEST(Growth, DeferredCallTakenBeforeAReSplitRunsAfterIt) {
    MVTestHost host(kMinimumMVBlock, 4 * kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    DeferredCallRecord record{};
    get_deferred_call_hooks(host.lang(), &record);
    ASSERT_TRUE(mv_grow(host.holder(), 3));
    EXPECT_EQ(record.resolver(record.target), host.lang());
    g_deferred_contexts.clear();
    ASSERT_TRUE(record.queue_native(record, &record_deferred, nullptr));
    EXPECT_EQ(host.run("x = 1;"), 0);
    EXPECT_EQ(g_deferred_contexts, std::vector<EngineContext*>{host.lang()});
}

}  // namespace
}  // namespace mervato
