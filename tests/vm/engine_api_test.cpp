// The EngineApi at the start of every context: each slot holds its engine operation at its fixed
// place from creation on, and nothing done to the context afterwards changes the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/evaluation.h"
#include "compiler/name_resolution.h"
#include "vm/engine_api_slots.h"
#include "vm/support/state_image_fixture.h"
#include "vm/support/vm_fixture.h"

namespace mervato::testing {
namespace {

template <typename F>
uintptr_t address_of(F f) {
    static_assert(sizeof f == sizeof(uintptr_t));
    uintptr_t a = 0;
    std::memcpy(&a, &f, sizeof a);
    return a;
}

struct SlotRow {
    int slot;
    const char* name;
    uintptr_t address;
};

std::vector<SlotRow> slot_rows() {
    return {
#define MV_SLOT_ROW(k, name) {k, #name, address_of(&name)},
        MV_ENGINE_API_SLOTS(MV_SLOT_ROW)
#undef MV_SLOT_ROW
    };
}

// Slot k read as the word at byte offset k x sizeof(void*) of the context.
uintptr_t slot_word(const EngineContext* ctx, int k) {
    uintptr_t a = 0;
    std::memcpy(&a, reinterpret_cast<const char*>(ctx) + k * sizeof(void*), sizeof a);
    return a;
}

std::vector<uintptr_t> table_of(const EngineContext* ctx) {
    std::vector<uintptr_t> words;
    for (int k = 0; k < kEngineApiSlots; ++k)
        words.push_back(slot_word(ctx, k));
    return words;
}

TEST(EngineApi, EverySlotHoldsItsOperation) {
    EXPECT_EQ(sizeof(EngineApi), 121 * sizeof(void*));
    EngineBlock block(1 << 16);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    const std::vector<SlotRow> rows = slot_rows();
    ASSERT_EQ(rows.size(), 121u);
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].name);
        EXPECT_EQ(rows[k].slot, static_cast<int>(k));
        EXPECT_NE(slot_word(ctx, rows[k].slot), 0u);
        EXPECT_EQ(slot_word(ctx, rows[k].slot), rows[k].address);
    }
    EngineBlock other(1 << 17);
    EngineContext* second = other.create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(table_of(second), table_of(ctx));
}

class EngineApiVersion : public VmTest {};

TEST_F(EngineApiVersion, SlotZeroGivesTheTextTheVersionOpcodePushes) {
    const char* version = engine_api(ctx)->get_engine_version();
    EXPECT_STREQ(version, "VRK 6.0");
    ASSERT_EQ(run(Assembler().op(Op::info).op(Op::thread_end)), 0);
    std::string shown = "'";
    shown.append(version).append("'");
    EXPECT_EQ(describe(0), shown);
}

// Each step done to the context in turn; the table is compared after each.
TEST(EngineApi, TheTableNeverChangesAfterCreation) {
    constexpr size_t kRoom = 1 << 16;
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    const std::vector<uintptr_t> fresh = table_of(ctx);

    reset_engine(ctx);
    EXPECT_EQ(table_of(ctx), fresh) << "reset_engine";
    reset_engine_state(ctx);
    EXPECT_EQ(table_of(ctx), fresh) << "reset_engine_state";
    reset_engine_full(ctx, true);
    EXPECT_EQ(table_of(ctx), fresh) << "reset_engine_full";

    const ExtensionEntry rows[] = {extension_row("!X"), extension_row("")};
    ASSERT_EQ(install_extension_table(ctx, rows, false), 0);
    EXPECT_EQ(table_of(ctx), fresh) << "install";
    remove_extension_table(ctx, rows, false);
    EXPECT_EQ(table_of(ctx), fresh) << "remove";

    // Saved, then restored over itself and into a second context.
    const std::vector<uint8_t> image = save_state(ctx);
    ASSERT_EQ(restore_state(ctx, image), 0);
    EXPECT_EQ(table_of(ctx), fresh) << "restored";
    EngineBlock second(kRoom);
    EngineContext* other = second.create();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(restore_state(other, image), 0);
    EXPECT_EQ(table_of(other), fresh) << "restored elsewhere";

    // Moved to another block: the slots hold function addresses and are copied as they are.
    ASSERT_EQ(install_extension_table(ctx, rows, false), 0);
    make_context_relative(ctx);
    EngineBlock moved(kRoom);
    std::memcpy(moved.data(), block.data(), block.size());
    auto* copy = static_cast<EngineContext*>(moved.data());
    make_context_absolute(copy, 0, 0);
    EXPECT_EQ(table_of(copy), fresh) << "moved";
}

}  // namespace
}  // namespace mervato::testing
