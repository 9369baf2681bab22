// The self-check of the instruction and core built-in tables, on the shipped tables and on
// copies with one inconsistency each, and its effect on context creation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "compiler/compiler.h"

namespace mervato {
namespace {

// Runs check_opcode_tables on the shipped tables, which must give 0, and then on private copies
// that carry one edit each. The copies come from the two copying helpers, so no edit reaches the
// shipped rows. The last test installs a broken copy through set_checked_tables, expects
// create_engine_context to fail without touching its block, then restores the default tables and
// creates a context in that same block.
std::vector<OpcodeInfo> opcodes_copy() {
    const std::span<const OpcodeInfo> t = opcode_table();
    return {t.begin(), t.end()};
}
std::vector<CoreBuiltinEntry> core_copy() {
    const std::span<const CoreBuiltinEntry> t = core_builtin_table();
    return {t.begin(), t.end()};
}
// The reference points into the vector, so it holds only until the vector grows. A name that is
// not in the table throws, which ends the test instead of losing the edit unnoticed.
CoreBuiltinEntry& row_named(std::vector<CoreBuiltinEntry>& core, const char* name) {
    for (CoreBuiltinEntry& row : core) {
        if (std::strcmp(row.name, name) == 0) return row;
    }
    throw std::logic_error(name);
}

TEST(CheckOpcodeTables, ShippedTablesPass) {
    EXPECT_EQ(check_opcode_tables(), 0);
    EXPECT_EQ(check_opcode_tables(opcode_table(), core_builtin_table()), 0);
}

struct Edit {
    const char* what;
    std::function<void(std::vector<OpcodeInfo>&, std::vector<CoreBuiltinEntry>&)> apply;
    int result;
};

TEST(CheckOpcodeTables, EachRuleOnAModifiedCopy) {
    using Ops = std::vector<OpcodeInfo>;
    using Core = std::vector<CoreBuiltinEntry>;
    // In the labels the brackets give a built-in's inputs and outputs, and the pair after
    // "against" is the stack effect or count it is set against: strrep takes 3 and gives 1, so
    // stack_effect(2, 1) disagrees.
    const Edit edits[] = {
        {"row 100 holds opcode 101", [](Ops& o, Core&) { o[100].opcode = 101; }, err::init},
        {"kind none with a count", [](Ops& o, Core&) { o[0].count = 1; }, err::init},
        {"kind words with count 0", [](Ops& o, Core&) { o[92].count = 0; }, err::init},
        {"a row missing", [](Ops& o, Core&) { o.pop_back(); }, err::init},
        {"strrep (3; 1) against 2/1",
         [](Ops& o, Core&) { o[239].stack_effect = stack_effect(2, 1); }, err::init},
        {"abs (1; 1) against 1/2", [](Ops& o, Core&) { o[128].stack_effect = stack_effect(1, 2); },
         err::init},
        {"abs with 2 results against 1/1",
         [](Ops&, Core& c) { row_named(c, "abs").outputs = arg_exact(2); }, err::init},
        {"unique (1; 1..3) with two operands", [](Ops& o, Core&) { o[138].count = 2; }, err::init},
        {"fprintf (0..; 0..1) with one operand", [](Ops& o, Core&) { o[46].count = 1; }, err::init},
        {"a fixed spec made variable",
         [](Ops&, Core& c) { row_named(c, "magic").inputs = arg_range(1, 2); }, err::init},
        {"a core row past the instruction table",
         [](Ops&, Core& c) { row_named(c, "abs").opcode = 347; }, err::init},
        // Rows whose opcode has no stack effect meet only the kind-and-count rule.
        {"error with two operands", [](Ops& o, Core&) { o[336].count = 2; }, 0},
        {"rows after the end row are not read",
         [](Ops&, Core& c) {
             // Opcode 128 is the row of abs, so counts of 7 and 7 would contradict it if the row
             // were read; the result 0 shows that the scan stops at the end row, not at the end of
             // the vector.
             c.push_back({128, 7, 7, "bad"});
         },
         0},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        // Fresh copies for each case, so the result comes from one edit alone.
        Ops ops = opcodes_copy();
        Core core = core_copy();
        e.apply(ops, core);
        EXPECT_EQ(check_opcode_tables(ops, core), e.result);
    }
}

TEST(CheckOpcodeTables, ContextCreationFailsWithABrokenTable) {
    std::vector<OpcodeInfo> ops = opcodes_copy();
    ops[239].stack_effect = stack_effect(2, 1);
    const size_t size = engine_context_size() + 65536;
    // The array holds size / 8 words while the fill and the comparison cover size bytes, so size
    // has to be a multiple of 8.
    auto block = std::make_unique<uint64_t[]>(size / 8);
    std::memset(block.get(), 0xA5, size);
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(block.get()),
                                      reinterpret_cast<uint8_t*>(block.get()) + size);

    set_checked_tables(ops, {});
    EngineContext* ctx = nullptr;
    const int result = create_engine_context(block.get(), size, &ctx);
    // The override outlives the call, so it is removed before the second creation below and before
    // other tests run.
    set_checked_tables({}, {});
    EXPECT_EQ(result, err::init);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(std::memcmp(block.get(), before.data(), size), 0);

    // With the shipped tables back in place the same block takes a context.
    EXPECT_EQ(create_engine_context(block.get(), size, &ctx), 0);
    EXPECT_NE(ctx, nullptr);
}

}  // namespace
}  // namespace mervato
