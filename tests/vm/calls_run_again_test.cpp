// Calls whose arguments find no heap block or whose frame finds no DescriptorStack room, element
// stores whose grown array finds no room, and global declarations that find no heap block run
// again once the block was re-split: after them the heap's blocks in use and the stack tops are
// what the same code leaves where the room was there from the start, whether it then succeeds
// or fails for good.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_text.h"

namespace mervato {
namespace {

class CallRunAgainTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        define_text(
            "down",
            "function r = down(n)\nif n == 0\n  r = 0;\nelse\n  r = down(n - 1) + 1;\nend\n");
        define_text("count_all", "function n = count_all(varargin)\nn = numel(varargin);\n");
        define_text("spread_fixed",
                    "function r = spread_fixed(n, a, b)\nif n == 0\n  r = 0;\nelse\n"
                    "  k = {a, b};\n  r = spread_fixed(n - 1, k{:}) + a + b;\nend\n");
        define_text("sum_down",
                    "function r = sum_down(n, varargin)\nif n == 0\n  r = 0;\nelse\n"
                    "  r = sum_down(n - 1, varargin{:}) + numel(varargin);\nend\n");
    }
    // Takes the heap's free room but some 64-unit blocks (left of them), so that a call finds
    // no block for its arguments once the room left is used up.
    void fill_heap(int left = 0) {
        std::vector<int32_t> spare;
        for (const int32_t units : {4096, 64, 1}) {
            int32_t filler = 0;
            while (heap_alloc(ctx, units, &filler) == err::ok)
                (units == 64 && static_cast<int>(spare.size()) < left ? spare : fillers)
                    .push_back(filler);
        }
        for (const int32_t filler : spare)
            heap_free(ctx, filler);
    }
    void free_fillers() {
        for (const int32_t filler : fillers)
            heap_free(ctx, filler);
        fillers.clear();
    }
    struct Room {
        int64_t heap_used;
        int32_t data_used;
        int32_t descriptor_top;
        bool operator==(const Room&) const = default;
    };
    Room room() const { return {heap_used_units(ctx), ctx->data_used, ctx->descriptor_top}; }
    // Runs the text, which catches a failure into r, twice: r is the identifier both times, and
    // the second failure leaves the room as the first left it.
    void expect_failures_alike(const char* text, const char* identifier) {
        ASSERT_EQ(run_text(text), 0) << message();
        EXPECT_EQ(variable("r"), identifier);
        const Room after_one = room();
        ASSERT_EQ(run_text(text), 0) << message();
        EXPECT_EQ(variable("r"), identifier);
        EXPECT_EQ(room(), after_one);
    }

    std::vector<int32_t> fillers;
};

struct RunAgainCase {
    const char* what;
    const char* setup;  // run before the heap is filled; r exists after it
    int left;           // 64-unit blocks of heap room left
    const char* call;
    const char* result;  // r after the call
};

TEST_F(CallRunAgainTest, HeapAndStacksAreAsIfTheRoomHadBeenThere) {
    const RunAgainCase cases[] = {
        {"a recursion from the scalar runs", "r = 0;", 1, "r = down(30);", "30"},
        {"a function's handle, small arguments", "d = @down; r = 0;", 0, "r = d(20);", "20"},
        {"feval of a name, small arguments", "r = 0;", 0, "r = feval('down', 20);", "20"},
        {"a function value with a captured value", "k = 2; f = @(v, w) v + w + k; r = 0;", 0,
         "r = f(3, 4);", "9"},
        {"a function value, its value through feval", "f = @(v) v * 2; r = 0;", 0,
         "r = feval(f, 21);", "42"},
        {"a function value, a spread list among its arguments",
         "c = {3, 4}; k = 2; f = @(u, v, w) u + v + w + k; r = 0;", 0, "r = f(1, c{:});", "10"},
        {"a function's handle, a spread list its arguments", "c = {30}; d = @down; r = 0;", 1,
         "r = d(c{:});", "30"},
        {"a varargin callee, small arguments", "r = 0;", 0, "r = count_all(1, 2, 3);", "3"},
        {"a recursion through varargin, small arguments", "r = 0;", 1,
         "r = sum_down(8, 1, 2);", "16"},
        {"a recursion spreading a list into fixed inputs", "r = 0;", 1,
         "r = spread_fixed(8, 1, 2);", "24"},
    };
    for (const RunAgainCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run_text(c.setup), 0) << message();
        const Room before = room();
        fill_heap(c.left);
        ASSERT_FALSE(fillers.empty());
        ASSERT_EQ(run_text(c.call), 0) << message();
        free_fillers();
        EXPECT_EQ(variable("r"), c.result);
        // The stores into r reuse its block: the call's blocks were all given back.
        EXPECT_EQ(room(), before);
        ASSERT_EQ(run_text("clear all"), 0);
    }
}

TEST_F(CallRunAgainTest, StoresAndDeclarationsRunAgainAsIfTheRoomHadBeenThere) {
    struct StoreCase {
        const char* what;
        const char* setup;
        const char* store;
        const char* result;  // r after the store
    };
    const StoreCase cases[] = {
        {"an element of a cell", "d = {1, 2};", "d{2}(3000) = 7;", "d{2}(1) + d{2}(end)"},
        {"a field, its value converted", "s.a = int8(1);", "s.a(2, 1500) = 300;",
         "double(s.a(end)) + numel(s.a)"},
        {"a variable of its own", "x = 1;", "x(3, 1000) = 5;", "x(end) + numel(x)"},
        {"a global's declaration", "r = 0;", "global G; G = 4;", "G + 1"},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = std::string(c.store) + " r = " + c.result + ";";
        ASSERT_EQ(run_text(c.setup), 0) << message();
        ASSERT_EQ(run_text(whole.c_str()), 0) << message();
        const Room with_room = room();
        const std::string expected = variable("r");
        ASSERT_EQ(run_text("clear all"), 0);
        ASSERT_EQ(run_text(c.setup), 0) << message();
        fill_heap();
        ASSERT_EQ(run_text(whole.c_str()), 0) << message();
        free_fillers();
        EXPECT_EQ(variable("r"), expected);
        EXPECT_EQ(room(), with_room);
        ASSERT_EQ(run_text("clear all"), 0);
    }
}

TEST_F(CallRunAgainTest, FramesPastTheDescriptorStackRunAgainLosingNoRoom) {
    // Each recursion reaches past the DescriptorStack the block starts with: the call whose frame
    // does not fit runs again once the block was re-split. Run once more, where the room is
    // there from the start, it leaves the same room behind; a recursion without end, caught,
    // leaves the room as the one before it left it.
    ASSERT_EQ(run_text("r = 0;"), 0) << message();
    const int32_t capacity = ctx->descriptor_capacity;
    for (const char* call : {"r = down(2000);", "r = sum_down(1000, 1, 2);"}) {
        SCOPED_TRACE(call);
        ASSERT_EQ(run_text(call), 0) << message();
        EXPECT_EQ(variable("r"), "2000");
        const Room after_first = room();
        ASSERT_EQ(run_text(call), 0) << message();
        EXPECT_EQ(room(), after_first);
    }
    EXPECT_GT(ctx->descriptor_capacity, capacity);
    expect_failures_alike("try\n  r = down(-1);\ncatch e\n  r = e.identifier;\nend",
                          "'VRK:stackOverflow'");
    // So does one that spreads varargin's elements at each call, and one through a handle.
    expect_failures_alike("try\n  r = sum_down(-1, 1, 2);\ncatch e\n  r = e.identifier;\nend",
                          "'VRK:stackOverflow'");
    expect_failures_alike("d = @down;\ntry\n  r = d(-1);\ncatch e\n  r = e.identifier;\nend",
                          "'VRK:stackOverflow'");
}

TEST_F(CallRunAgainTest, ACallTheBlockCannotHoldLeavesNothingBehind) {
    // The captured value takes a good part of the block: the argument's copy can fit nowhere.
    // Each failure, caught, leaves the room as the one before it left it.
    ASSERT_EQ(run_text("x = zeros(1, 20000); f = @(v) numel(v) + x(1); r = 0;"), 0) << message();
    expect_failures_alike("try\n  r = f([x x x x]);\ncatch e\n  r = e.identifier;\nend",
                          "'VRK:varOverflow'");
}

}  // namespace
}  // namespace mervato
