// Extension calls: the walk over the installed tables with the running TypeTag, the sandbox
// check of restricted frames, method rows, rows that are no functions, "+genericFun" rows, the
// host object, and the calls by opcode and by handler address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::EngineBlock;
using testing::Op;
using testing::Probe;
using testing::ProbeTable;

class ExtensionCallTest : public testing::VmTest {};

// Code that stacks n zeros, the arguments of the call that follows.
Assembler stacked(int n) {
    Assembler a;
    for (int k = 0; k < n; ++k)
        a.op(Op::constant_zero);
    return a;
}

TEST_F(ExtensionCallTest, OpcodeWalksTheTablesInInstalledOrder) {
    // A context whose only tables are one of 10 rows and one of 5, in that order.
    EngineBlock bare{1 << 18};
    ctx = bare.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    // With no table installed every extension opcode, and 332, is not supported.
    for (int op : {347, 400, 332, 0xFFFF}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(run(Assembler().ext(op, 0, 0).op(Op::thread_end)), err::notSupported);
        unwind_frames(ctx, 0);
    }
    EXPECT_EQ(vm_call_extension_opcode(ctx, 347, 0, 0), err::notSupported);

    ProbeTable ten;
    ProbeTable five;
    for (int k = 0; k < 10; ++k)
        ten.add(std::string(1, static_cast<char>('a' + k)));
    std::vector<Probe*> second;
    for (int k = 0; k < 5; ++k)
        second.push_back(&five.add(std::string(1, static_cast<char>('p' + k)), {}, -3));
    install(five, true);
    install(ten, true);
    ASSERT_EQ(opcode(ten, 0), 347);
    ASSERT_EQ(opcode(five, 0), 357);

    ctx->running_type_tag = 0;
    EXPECT_EQ(run(stacked(2).ext(359, 2, 1).op(Op::thread_end)), 0);
    EXPECT_EQ(second[2]->counts, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(second[2]->type_tags, std::vector<int32_t>{1 * 128 + 3 + 7});
    unwind_frames(ctx, 0);

    EXPECT_EQ(run(Assembler().ext(362, 0, 0).op(Op::thread_end)), err::notSupported);
    unwind_frames(ctx, 0);
    EXPECT_EQ(run(Assembler().op(Op::extension_dispatch, {0, 0}).op(Op::thread_end)),
              err::notSupported);
    unwind_frames(ctx, 0);

    // The call by opcode: past the last row is illegal.
    EXPECT_EQ(vm_call_extension_opcode(ctx, 359, 4, 2), 0);
    EXPECT_EQ(second[2]->counts.back(), (std::pair<int, int>{4, 2}));
    EXPECT_EQ(vm_call_extension_opcode(ctx, 362, 0, 0), err::illegal);
    EXPECT_EQ(vm_call_extension_opcode(ctx, 100, 0, 0), err::illegal);
}

TEST_F(ExtensionCallTest, RestrictedFramesCallOnlySafeSections) {
    ProbeTable t;
    Probe& before = t.add("before");
    t.add_header("!safe");
    Probe& safe = t.add("safe");
    t.add_header("@unsafe");
    Probe& unsafe = t.add("unsafe");
    t.add_header("!again");
    Probe& again = t.add("again");
    install(t);
    struct Case {
        int row;
        Probe* probe;
        int status;
    };
    const Case cases[] = {{0, &before, err::secViolation},
                          {2, &safe, 0},
                          {4, &unsafe, err::secViolation},
                          {6, &again, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        enter(Assembler().ext(opcode(t, c.row), 0, 0).op(Op::thread_end));
        set_frame_restricted(ctx);
        EXPECT_EQ(vm_run(ctx, 0), c.status);
        EXPECT_EQ(c.probe->calls, c.status == 0 ? 1 : 0);
        unwind_frames(ctx, 0);
        // Outside a sandbox every row runs.
        EXPECT_EQ(run(Assembler().ext(opcode(t, c.row), 0, 0).op(Op::thread_end)), 0);
        unwind_frames(ctx, 0);
    }
}

struct GenericCall {
    const char* name;
    intptr_t length, library, call, nargin, nargout;
    void* user;
};
std::vector<GenericCall> g_generic_calls;

int generic_row(EngineContext*, const char* name, intptr_t length, intptr_t library, intptr_t call,
                intptr_t nargin, intptr_t nargout, void* user) {
    g_generic_calls.push_back({name, length, library, call, nargin, nargout, user});
    return 0;
}

TEST_F(ExtensionCallTest, RowKindsAndUserData) {
    g_generic_calls.clear();
    ProbeTable t;
    Probe& method = t.add("method", {}, 4);
    Probe& digit = t.add("1st");
    Probe& hook = t.add("+hook");
    ExtensionEntry generic{};
    std::strcpy(generic.name, "+genericFun");
    generic.handler = as_handler(&generic_row);
    generic.user_data = &g_generic_calls;
    generic.max_in = kUnlimitedCount + 1;
    t.add_row(generic);
    Probe& underscore = t.add("_under");
    Probe& host = t.add("host", {}, -2, true);
    install(t);

    EXPECT_EQ(run(Assembler().ext(opcode(t, 0), 0, 0).op(Op::thread_end)), err::wrongType46);
    EXPECT_EQ(method.calls, 0);
    unwind_frames(ctx, 0);
    for (int row : {1, 2}) {
        EXPECT_EQ(run(Assembler().ext(opcode(t, row), 0, 0).op(Op::thread_end)), err::illegal);
        unwind_frames(ctx, 0);
    }
    EXPECT_EQ(digit.calls + hook.calls, 0);

    EXPECT_EQ(run(stacked(2).ext(opcode(t, 3), 2, 1).op(Op::thread_end)), 0);
    ASSERT_EQ(g_generic_calls.size(), 1u);
    const GenericCall& g = g_generic_calls[0];
    EXPECT_EQ(g.name, nullptr);
    EXPECT_EQ(g.length, 0);
    EXPECT_EQ(g.library, 0);
    EXPECT_EQ(g.call, 1);
    EXPECT_EQ(g.nargin, 2);
    EXPECT_EQ(g.nargout, 1);
    EXPECT_EQ(g.user, &g_generic_calls);
    unwind_frames(ctx, 0);

    EXPECT_EQ(run(Assembler().ext(opcode(t, 4), 0, 0).op(Op::thread_end)), 0);
    EXPECT_EQ(underscore.calls, 1);
    unwind_frames(ctx, 0);

    // User data 0 passes the host object (here the probe itself, so that it can count).
    set_host_object(ctx, &host);
    EXPECT_EQ(run(Assembler().ext(opcode(t, 5), 0, 0).op(Op::thread_end)), 0);
    EXPECT_EQ(host.users, std::vector<void*>{&host});
    EXPECT_EQ(host.type_tags, std::vector<int32_t>{1 * 128 + 2 + 7});
}

struct FnCall {
    int nargin, nargout;
    void* user;
    int32_t tag;
};
std::vector<FnCall> g_fn_calls;

int held_handler(EngineContext* ctx, int nargin, int nargout, void* user) {
    g_fn_calls.push_back({nargin, nargout, user, ctx->running_type_tag});
    return 7;
}
int loose_handler(EngineContext* ctx, int nargin, int nargout, void* user) {
    g_fn_calls.push_back({nargin, nargout, user, ctx->running_type_tag});
    return 8;
}

TEST_F(ExtensionCallTest, ArgumentCountsTheRowDoesNotTakeAreRefusedBeforeTheCall) {
    // The compiler never emits such counts, but code restored from a saved state can hold any:
    // the row is not called, the call fails as the compiler would have refused it, and a count
    // beyond the values stacked for the call is no call at all.
    ProbeTable t;
    Probe pair;
    t.add_row(extension_row("pair", as_handler(&Probe::handler), 2, 3, 0, 1, &pair));
    Probe& any = t.add("any");
    install(t);
    for (int nargin : {0, 1, 4, 63}) {
        SCOPED_TRACE(nargin);
        EXPECT_EQ(run(stacked(nargin).ext(opcode(t, 0), nargin, 1).op(Op::thread_end)),
                  err::incorrectNargin);
        unwind_frames(ctx, 0);
    }
    for (int nargin : {-1, 2, 3}) {
        SCOPED_TRACE(nargin);
        EXPECT_EQ(run(stacked(nargin - 2).ext(opcode(t, 0), nargin, 1).op(Op::thread_end)),
                  err::illegal);
        unwind_frames(ctx, 0);
        EXPECT_EQ(run(stacked(1).ext(opcode(t, 1), 1000, 0).op(Op::thread_end)), err::illegal);
        unwind_frames(ctx, 0);
    }
    EXPECT_EQ(pair.calls + any.calls, 0);
    for (int nargin : {2, 3}) {
        EXPECT_EQ(run(stacked(nargin).ext(opcode(t, 0), nargin, 1).op(Op::thread_end)), 0);
        unwind_frames(ctx, 0);
    }
    EXPECT_EQ(pair.counts, (std::vector<std::pair<int, int>>{{2, 1}, {3, 1}}));
    // A row without an upper limit takes any count from its least.
    EXPECT_EQ(run(stacked(200).ext(opcode(t, 1), 200, 0).op(Op::thread_end)), 0);
    EXPECT_EQ(any.counts, (std::vector<std::pair<int, int>>{{200, 0}}));
    unwind_frames(ctx, 0);
}

TEST_F(ExtensionCallTest, CallByHandlerAddress) {
    g_fn_calls.clear();
    int held_data = 0;
    int host = 0;
    set_host_object(ctx, &host);
    ProbeTable t;
    t.add("other");
    ExtensionEntry row{};
    std::strcpy(row.name, "held");
    row.handler = as_handler(&held_handler);
    row.user_data = &held_data;
    row.type_index = -5;
    t.add_row(row);
    install(t);

    ctx->running_type_tag = 3;
    EXPECT_EQ(vm_call_extension_fn(ctx, &loose_handler, 1, 2), 8);
    EXPECT_EQ(vm_call_extension_fn(ctx, &held_handler, 3, 4), 7);
    ASSERT_EQ(g_fn_calls.size(), 2u);
    EXPECT_EQ(g_fn_calls[0].user, &host);
    EXPECT_EQ(g_fn_calls[0].tag, 3);
    EXPECT_EQ(g_fn_calls[0].nargin, 1);
    EXPECT_EQ(g_fn_calls[0].nargout, 2);
    EXPECT_EQ(g_fn_calls[1].user, &held_data);
    EXPECT_EQ(g_fn_calls[1].tag, 1 * 128 + 5 + 7);
    EXPECT_EQ(g_fn_calls[1].nargin, 3);
}

}  // namespace
}  // namespace mervato
