// The call of a function-table row (331) enters, each time the same instruction runs, the row
// that a search by name would find at that moment: definitions, dropped rows, use lists, the
// private-lookup setting and the calling library change what the next call finds, however
// often the instruction ran before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::Op;

class CallCacheTest : public testing::VmTest {
  protected:
    // A function of the library without inputs whose result is the number.
    int32_t define_in(int32_t library, const char* name, int number, bool is_private = false) {
        int32_t row = -1;
        EXPECT_EQ(register_function(ctx, name, -1, nullptr, 0, library, is_private, false, 0, &row),
                  0);
        Assembler body = Assembler::function({"r"}, {}, 1);
        body.op(Op::int16_real, {number}).op(Op::return_block);
        function_rows(ctx)[row].block =
            static_cast<int32_t>(place(body) - reinterpret_cast<const CodeWord*>(ctx->code_base));
        return row;
    }
    int32_t library(const char* name) {
        int32_t row = -1;
        EXPECT_EQ(get_library_id(ctx, name, -1, true, &row), 0);
        return row;
    }
    // "use <name>" read for the library.
    void use(int32_t library, const char* name) {
        const std::string text = std::string("use ") + name + "\n";
        ASSERT_EQ(process_use_directives(ctx, library, text.data(),
                                         static_cast<int32_t>(text.size()), nullptr, 1, false,
                                         false),
                  0);
    }
    // Places the caller of the row once; every call() runs that same instruction again.
    void place_caller(int32_t row) {
        Assembler main;
        main.op(Op::call_function, {row, 0, 1}).op(Op::thread_end);
        caller_ = place(main) + main.code_start();
    }
    // Runs the caller in a frame of the library: the number the call gave, or "error N".
    std::string call(int32_t from_library = 0) {
        EXPECT_EQ(enter_function(ctx, nullptr, nullptr, from_library, 0, 0, 0, false, false, 0), 0);
        point_at(caller_);
        const int status = vm_run(ctx, 0);
        std::string result = status != 0 ? "error " + std::to_string(status) : describe(0);
        unwind_frames(ctx, 0);
        return result;
    }

  private:
    const CodeWord* caller_ = nullptr;
};

TEST_F(CallCacheTest, EachCallFindsWhatASearchFindsNow) {
    struct Step {
        std::function<void()> change;  // made before the calls; empty for none
        bool from_l;                   // called from library L, else from library 0
        std::string expected;
    };
    struct Case {
        const char* what;
        std::function<int32_t()> setup;  // gives the row the instruction names
        std::vector<Step> steps;
    };
    int32_t lib = 0;
    int32_t other = 0;
    const std::string undefined = "error " + std::to_string(err::undefFunOrVar);
    const std::vector<Case> cases = {
        {"a definition in the calling library hides the used library's",
         [&] {
             lib = library("L");
             const int32_t row = define_in(lib, "f", 1);
             use(0, "L");
             return row;
         },
         {{{}, false, "1"}, {[&] { define_in(0, "f", 2); }, false, "2"}}},
        {"the library named last in a use line is searched first",
         [&] {
             lib = library("L");
             other = library("M");
             const int32_t row = define_in(lib, "f", 1);
             define_in(other, "f", 2);
             use(0, "L");
             return row;
         },
         {{{}, false, "1"}, {[&] { use(0, "M"); }, false, "2"}, {[&] { use(0, "L"); }, false, "1"}}},
        {"a private function is found from elsewhere only while private lookup is on",
         [&] {
             lib = library("L");
             const int32_t row = define_in(lib, "f", 1, true);
             use(0, "L");
             return row;
         },
         {{{}, true, "1"},
          {{}, false, undefined},
          {[&] { set_private_lookup(ctx, true); }, false, "1"},
          {[&] { set_private_lookup(ctx, false); }, false, undefined}}},
        {"a dropped row is no longer found",
         [&] {
             lib = library("L");
             const int32_t row = define_in(lib, "f", 1);
             use(0, "L");
             define_in(0, "f", 2);
             return row;
         },
         {{{}, false, "2"}, {[&] { drop_last_function(ctx); }, false, "1"}}},
        {"each calling library finds its own function",
         [&] {
             lib = library("L");
             const int32_t row = define_in(lib, "f", 1);
             use(0, "L");
             define_in(0, "f", 2);
             return row;
         },
         {{{}, false, "2"}, {{}, true, "1"}, {{}, false, "2"}, {{}, true, "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        place_caller(c.setup());
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE(k);
            if (c.steps[k].change) c.steps[k].change();
            // Twice: the second call runs with whatever the first one left cached.
            const int32_t from = c.steps[k].from_l ? lib : 0;
            EXPECT_EQ(call(from), c.steps[k].expected);
            EXPECT_EQ(call(from), c.steps[k].expected);
        }
    }
}

}  // namespace
}  // namespace mervato
