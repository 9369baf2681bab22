// Long native kernels, and copies of large values, end on a break request. Each case makes operands sized so that the kernel
// runs for many seconds, starts it, sends the break from another thread once it is running, and
// checks that the run ends with the break error within 0.5 s of the request, with stack tops
// that agree with the frames, and that the engine runs the next command. What is measured is
// the processor time the running thread spends from the request to its return, so that a loaded
// machine, which delays the thread, slows the kernel but does not change the verdict.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "engine/checks.h"
#include "mv/engine_context.h"
#include "mv/mv.h"
#include "tests/mv/support/mv_test_host.h"

namespace mervato::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_break{false};
std::atomic<int> g_asks{0};

int break_flag(intptr_t) {
    g_asks.fetch_add(1, std::memory_order_relaxed);
    return g_break.load(std::memory_order_relaxed) ? 1 : 0;
}

struct KernelCase {
    const char* name;
    const char* setup;   // makes the operands
    const char* kernel;  // runs for many seconds
    size_t limit_mib = 1024;  // the block, of which the language engine has 3/8
};

// Sizes: each kernel needs well over ten seconds at several GFLOP/s, and its operands, their
// copies on the stack and its result fit a few hundred MiB; the rows of copies, whose values
// take up to 600 MiB, run in a block just under 2 GiB.
const KernelCase kCases[] = {
    {"matrix product", "A = ones(2000) * (1 + 1i) / 2000;",
     "B = A * A; B = B * A; B = B * A; B = B * A;"},
    {"inverse", "A = (eye(1500) + ones(1500) / 1500) * (1 + 1i);", "B = inv(A);"},
    {"left division", "A = eye(2500) + ones(2500) / 2500; b = ones(2500);", "x = A \\ b;"},
    {"convolution", "u = ones(1, 2000000); v = ones(1, 2000000);", "w = conv(u, v);"},
    {"filter", "b = ones(1, 20000) / 20000; x = ones(1, 2000000);", "y = filter(b, 1, x);"},
    {"matrix exponential", "A = ones(1200) / 1200;", "E = expm(A);"},
    {"Schur form", "A = rand(1500);", "T = schur(A);"},
    // Short steps, each with its derivative calls and one output row.
    {"ODE steps",
     "f = @(t, y) cos(t); o = odeset('MaxStep', 1e-3, 'MinStep', 1e-6, 'Refine', 1);",
     "[t, y] = ode45(f, [0 1e5], 0, o);"},
    {"real matrix product", "A = ones(3000) / 3000;", "B = A * A; B = B * A; B = B * A;"},
    {"sort", "x = rand(1, 1.5e7);", "for k = 1:100, y = sort(x); end", 2047},
    // Each call copies the 240 MB argument onto the stack (squeeze, unlike numel or isa, does
    // not read it where the variable holds it); a copy asks the break between its pieces.
    {"argument copies", "x = zeros(1, 3e7);", "for k = 1:1000, n = ndims(squeeze(x)); end", 2047},
    // Calls that take an argument of 10^8 elements as a value, through feval and through a
    // function value with varargin (a plain one shares the variable), and a return of it: the
    // argument is copied onto the stack and into the callee's variable, the result back onto the
    // stack; each copy asks the break between its pieces, and each move of the arguments over
    // the callee before it starts.
    {"argument copy through feval", "x = zeros(1, 1e8, 'int8'); g = @(v) numel(v);",
     "for k = 1:1000, n = feval(g, x); end", 2047},
    {"argument copy through a function value",
     "x = zeros(1, 1e8, 'int8'); g = @(varargin) numel(varargin{1});",
     "for k = 1:1000, n = g(x); end", 2047},
    {"return of a large value", "x = zeros(1, 1e8, 'int8'); g = @(v) v;",
     "for k = 1:1000, y = g(x); end", 2047},
    // Each store of y copies 160 MB; the break is asked before each.
    {"variable copies", "x = zeros(1, 2e7);", "for k = 1:1000, y = x; y(1) = k; end", 2047},
    // Copies into fresh results, each of which takes about a second: a join of short rows, a
    // selection, a growth that rebuilds the array element by element and a transpose; each
    // result is then moved down over its operands and stored. Then a store in place, and
    // copies that take less.
    {"concatenation", "x = zeros(1e7, 1);", "for k = 1:1000, y = [x, x]; end", 2047},
    {"selection of all elements", "x = zeros(1, 1.5e8, 'int8');", "for k = 1:1000, y = x(:); end",
     2047},
    {"growth by indexed assignment", "x = zeros(1, 5e7, 'int8');",
     "for k = 1:1000, y = x; y(2, end) = k; end", 2047},
    {"transpose", "A = zeros(12000, 'int8');", "for k = 1:1000, B = A'; end", 2047},
    {"assignment to all elements", "x = ones(1, 3e7, 'int8'); y = zeros(1, 3e7, 'int8');",
     "for k = 1:1000, y(:) = x; end", 2047},
    {"permutation", "A = zeros(200, 200, 400);", "for k = 1:1000, B = permute(A, [3 1 2]); end",
     2047},
    {"replication", "x = zeros(1, 1e6);", "for k = 1:1000, y = repmat(x, 20, 1); end", 2047},
    // Moves in place, each asked before it starts: the data of a matrix slid up under the
    // header of more dimensions, and the elements of a cell array slid down over its dimension
    // element when it joins another in place.
    {"reshape to more dimensions", "x = zeros(1, 2e7);",
     "for k = 1:1000, y = reshape(x, 2, 1e7, 1, 1); end", 2047},
    {"join of cells in place", "c = cell(1, 5e6);", "for k = 1:1000, d = [c; c]; end", 2047},
    // The class conversion before a join, the conformed copy of a structure before a join,
    // and the sort of a deletion's index, which asks the break between its passes' runs.
    {"conversion before a join", "x = zeros(1, 2e7);", "for k = 1:1000, y = [int8(1), x]; end",
     2047},
    {"structures conformed for a join", "s = struct('a', zeros(1, 8e6)); t.b = 1;",
     "for k = 1:1000, u = [s, t]; end", 2047},
    {"deletion by a long index", "x = zeros(1, 2e7, 'int8'); p = mod((1:2e7) * 7919, 2e7) + 1;",
     "for k = 1:1000, y = x; y(p) = []; end", 2047},
    // The argument's copy fits but the inverse's workspace never does: the call is run again
    // after each re-split of the block, copying the argument and moving the areas each time.
    // On a quiet machine those retries end in "Data stack overflow" within about a second, so
    // the call is repeated under a catch until the break, which no catch takes, comes.
    {"inverse without room", "A = ones(6000);",
     "for k = 1:1000, try, B = inv(A); catch, end, end", 2047},
};

class KernelBreakTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelBreakTest, EndsWithinHalfASecondOfTheRequest) {
    const KernelCase& c = GetParam();
    const std::string text = c.kernel;
    MVTestHost host(size_t{64} << 20, c.limit_mib << 20);
    ASSERT_EQ(host.create_status(), 0);
    mv_set_break_callback(host.ctx(), &break_flag, 0);
    // The operands are made once, before any break: a store of a large value asks the break
    // too, and operands made again would need their room twice.
    g_break = false;
    ASSERT_EQ(host.run(c.setup), 0) << c.name << ": " << host.take_output(2);
    // A first run with the break already requested commits the pages of the operands and the
    // result and stops at the kernel's first poll (the interpreter polls only every few hundred
    // instructions), so that nothing but the kernel runs when the break comes in the timed run.
    g_break = true;
    EXPECT_EQ(host.run(text), err::halted) << c.name;
    unwind_frames(host.lang(), -1);  // as the host does after a run that did not finish
    host.take_output(2);
    g_break = false;

    // The processor clock of this thread, which runs the kernel; the breaker reads it too.
    clockid_t runner_clock;
    ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &runner_clock), 0);
    const auto processor_seconds = [runner_clock] {
        timespec t{};
        clock_gettime(runner_clock, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    Clock::time_point requested;
    double processor_at_request = 0;
    g_asks = 0;
    std::thread breaker([&] {
        // The request comes once the kernel is under way: a second in, after the callback was
        // asked three more times, which only a running kernel does so often. Sent at a fixed
        // time, it could fall into the zero-filling of a fresh result, whose first touch of
        // each page is slow on a loaded virtual machine and is no kernel's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const int asks = g_asks.load();
        for (int waited = 0; g_asks.load() < asks + 3 && waited < 60000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The runner's processor clock is read after the flag: read before it, a breaker
        // preempted between the two would charge the kernel for time it ran before any request.
        requested = Clock::now();
        g_break = true;
        processor_at_request = processor_seconds();
    });
    const Clock::time_point started = Clock::now();
    const int status = host.run(text);
    const double processor_at_end = processor_seconds();
    const Clock::time_point ended = Clock::now();
    breaker.join();
    g_break = false;

    EXPECT_EQ(status, err::halted) << c.name << ": " << host.take_output(2);
    ASSERT_GE(ended, requested) << c.name << " ended before the request, after "
                                << std::chrono::duration<double>(ended - started).count()
                                << " s: enlarge its operands";
    EXPECT_LT(processor_at_end - processor_at_request, 0.5)
        << c.name << ", ended " << std::chrono::duration<double>(ended - requested).count()
        << " s after the request";
    unwind_frames(host.lang(), -1);
    host.take_output(2);
    EXPECT_TRUE(stack_tops_sound(host.lang())) << c.name;
    EXPECT_EQ(host.run("z = 1 + 1;"), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelBreakTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KernelCase>& kernel) {
                             std::string name = kernel.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace mervato::testing
