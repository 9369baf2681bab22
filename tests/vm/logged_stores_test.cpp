// Stores into lists through their store logs against the general road: each program, run with
// the store step on and off, prints the same text, ends with the same status and message, and
// leaves the same stack tops and no open log.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "engine/list_log.h"
#include "support/run_outcome.h"
#include "vm/interpreter.h"

namespace mervato {
namespace {

using testing::Outcome;

class LoggedStoresTest : public testing::OutcomeRunTest {
  protected:
    void TearDown() override {
        g_list_logs = true;
        OutcomeRunTest::TearDown();
    }

    Outcome outcome(const std::string& text, bool logs) {
        g_list_logs = logs;
        const Outcome o = run_outcome(text);
        g_list_logs = true;
        EXPECT_EQ(ctx->list_log, 0);
        return o;
    }

    // The user functions the programs call.
    void define_callees();
    // Each program run with the store step off and on prints the same, and something.
    void expect_same(std::span<const char* const> programs);
};

// Each program fills lists of 300 elements (enough for a log) and prints what it finds.
constexpr const char* kPrograms[] = {
    // Struct arrays and cells in order, backwards and out of order, of growing values.
    "n = 300; p = mod((1:n) * 7919, n) + 1; clear s c;\n"
    "s(n).a = 0; for k = p, s(k).a = 1:mod(k, 4); end\n"
    "c = cell(1, n); for k = n:-1:1, c{k} = repmat('x', 1, mod(k, 3)); end\n"
    "t = 0; for k = 1:n, t = t + k * (numel(s(k).a) + 2 * numel(c{k})); end; disp(t)\n"
    "disp(size(s)); disp(class(c{2}));\n",
    // Every use of the list between two stores: a read, a copy, a call that changes its
    // argument, a clear, a caught error, eval, break.
    "n = 300; clear c; c = cell(1, n);\n"
    "for k = 1:n\n  c{k} = k;\n"
    "  if k == 50, x = c{49}; disp(x); end\n"
    "  if k == 60, t = c; end\n"
    "  if k == 70, disp(changes(c)); end\n"
    "  if k == 80, try, error('stop at %d', k); catch e, disp(e.message); end, end\n"
    "  if k == 90, eval('c{k} = -k;'); end\n"
    "  if k == 200, clear c; c = cell(1, n); end\n"
    "  if k == 250, break; end\nend\n"
    "disp([numel(t), t{60}, isempty(t{61}), c{90 + 110}, isempty(c{199}), c{250}, "
    "isempty(c{251})]);\n",
    // The index fails: not an integer, below 1, not a number, a string, a logical; and past
    // the end, which grows the list; fields that do not exist yet.
    "n = 300; clear s c; c = cell(1, n); s(n).a = 0;\n"
    "bad = {2.5, 0, -1, NaN, Inf, 'a', true, n + 1, [1 2]};\n"
    "for j = 1:numel(bad)\n  k = bad{j};\n"
    "  try, c{k} = 7; disp(numel(c)); catch e, disp(e.message); end\n"
    "  try, s(k).a = 7; disp(numel(s)); catch e, disp(e.message); end\nend\n"
    "for k = 1:n, s(k).b = k; end\ndisp([numel(fieldnames(s)), s(n).b, s(1).a]);\n",
    // Values of every kind among the stored ones: structures, cells, function values, nothing
    // at all.
    "n = 300; clear c s; c = cell(1, n); s(n).a = 0;\n"
    "for k = 1:n\n"
    "  if mod(k, 4) == 0, c{k} = struct('u', k); elseif mod(k, 4) == 1, c{k} = {k};\n"
    "  elseif mod(k, 4) == 2, c{k} = @sin; else, c{k} = k; end\n"
    "  s(k).a = c{k};\nend\n"
    "disp([c{4}.u, c{5}{1}, c{7}, s(8).a.u, s(7).a]); disp(class(s(6).a));\n"
    "try, c{3} = nothing(); catch e, disp(e.message); end\n",
    // The list a global, and shared with a callee's parameter while the fill goes on.
    "global g\nn = 300; g = cell(1, n);\n"
    "for k = 1:n, g{k} = k; if k == 150, disp(reads_global()); end; end\n"
    "c = cell(1, n); for k = 1:n, c{k} = 1:mod(k, 3); if k == 100, disp(changes(c)); end; "
    "end\n"
    "disp([g{n}, numel(c{100}), numel(c{101})]);\n",
    // Values made by instructions that settle the log (a concatenation, a call), so that each
    // pass settles one store: into an empty cell in order, then shrunk, backwards and out of
    // order, and struct arrays, with reads of the elements just settled between the stores.
    "n = 300; p = mod((1:n) * 7919, n) + 1; clear c s;\n"
    "c = cell(1, n); t = 0;\n"
    "for k = 1:n, c{k} = [k k]; if k > 1, t = t + c{k - 1}(2); end; end\n"
    "for k = 1:2:n, c{k} = []; end\n"
    "for k = n:-1:1, c{k} = [c{k}, k]; end\n"
    "for k = p, c{k} = repmat(k, 1, mod(k, 4)); t = t + numel(c{k}); end\n"
    "s(n).a = 0; s(n).b = 'x';\n"
    "for k = p, s(k).b = [k k]; s(k).a = sum(s(k).b); end\n"
    "for k = n:-1:1, s(k).a = s(k).b(1:mod(k, 3)); end\n"
    "u = 0; for k = 1:n, u = u + k * (numel(c{k}) + sum(s(k).a) + numel(s(k).b)); end\n"
    "disp([t, u]); disp(c{n}); disp(s(7));\n",
    // Logs of many stores settled now and then: a value made by a concatenation every 37th
    // pass, a store to an element already logged, an element stored twice in a row.
    "n = 300; p = mod((1:n) * 7919, n) + 1; clear c; c = cell(1, n); q = p(5); j = 0;\n"
    "for k = p\n  c{k} = k;\n  j = j + 1;\n  if j == 37, j = 0; c{k} = [k, -k]; end\n"
    "  c{q} = -k;\n  c{k} = 2 * k;\nend\n"
    "t = 0; for k = 1:n, t = t + k * numel(c{k}) + sum(c{k}); end; disp(t)\n",
    // Values made by the built-ins that run beside a log, from numbers, characters and
    // logicals, out of order, with failures among them caught, reads of other elements and
    // operands that are no arrays (a cell, a structure) between the stores.
    "n = 300; p = mod((1:n) * 7919, n) + 1; clear c s; c = cell(1, n); s(n).a = 0; "
    "s(n).b = 'x';\n"
    "for k = p\n  c{k} = [k, -k; 2 * k, 0]';\n"
    "  s(k).a = repmat(mod(k, 5), 1, mod(k, 4)) + abs(-k);\n"
    "  s(k).b = [size(zeros(2, mod(k, 3))), sum(1:k), max([k, 3]), floor(k / 7), k == p(1)];\n"
    "  if mod(k, 50) == 0, try, c{k} = [1 2; 3]; catch e, disp(e.message); end, end\n"
    "  if mod(k, 70) == 0, try, s(k).a = [1 2] * [3 4]; catch e, disp(e.message); end, end\n"
    "  if k == 99, c{k} = [{k}, {1}]; s(k).b = numel(s(k)); c{k} = c{k}{2}; end\n"
    "  if k == 120, c{k} = [numel(c{1}), 'a' + k, ~k, isempty(c{k})]; end\n"
    "  c{k} = [c{k}(:)', double('ab'), k];\nend\n"
    "t = 0; for k = 1:n, t = t + k * (numel(c{k}) + sum(s(k).a) + sum(s(k).b)); end\n"
    "disp(t); disp(c{p(4)}); disp(s(p(3))); disp(c{99});\n",
    // A failure beside an open log that no one catches.
    "n = 300; disp(n); c = cell(1, n);\n"
    "for k = n:-1:1, c{k} = [k k]; if k == 150, c{k} = [k; k k]; end; end\n",
    // Elements grown by one value at their end, c{m}(end + 1) = x: from each kind of start by
    // each kind of value (those the step does not take, and failures, among them), several
    // elements in turn, one element many times, past the end, read between growths, every
    // element once.
    "n = 300; clear c s; c = cell(1, n); c{n} = 'end'; s(n).a = 0; s(n).b = 'x';\n"
    "bad = {[], zeros(1, 0), zeros(0, 1), zeros(3, 0), 5, 1:3, (1:3)', 'ab', true, "
    "int8(1), 1 + 2i, single(1), {1}};\n"
    "p = {2, 1.5, int8(2), 'a', true, 2i, -1};\n"
    "for j = 1:numel(bad)\n"
    "  q = 10 * j; c{q} = bad{j}; s(q).a = bad{j};\n"
    "  for k = 1:numel(p)\n"
    "    try, c{q}(end + 1) = p{k}; catch e, disp(e.message); end\n"
    "    x = p{k};\n"
    "    try, s(q).a(end + 1) = x; catch e, disp(e.message); end\n"
    "  end\n"
    "  try\n    for k = 1:40\n"
    "      c{q}(end + 1) = k; s(q).a(end + 1) = -k; c{q + 1}(end + 1) = k; c{7}(end + 1) = k;\n"
    "    end\n  catch e, disp(e.message); end\n"
    "  disp(class(c{q})); disp(size(c{q})); disp(size(s(q).a));\n"
    "  if ~iscell(c{q}), disp(sum(double(c{q}(:))) + sum(double(s(q).a(:)))); end\n"
    "end\n"
    "for k = 1:60, c{150}(end + 1) = k; end; for k = 1:60, s(150).a(end + 1) = k; end\n"
    "disp(size(c{150})); disp(sum(s(150).a));\n"
    "for k = 1:50, c{n + 1}(end + 1) = k; c{n - 1}(end + 1) = k; t = c{n - 1}; end\n"
    "disp([numel(c), numel(t), sum(c{7}), sum(c{n + 1})]);\n"
    "c{130} = 0; for k = 1:n, s(k).b(end + 1) = k; c{k}(end + 1) = 1; end\n"
    "u = 0; for k = 1:n, u = u + k * (numel(c{k}) + numel(s(k).b) + numel(s(k).a)); end\n"
    "disp(u);\n",
    // Elements shown as they are stored.
    "n = 64; c = cell(1, n); for k = [1, 64, 2], c{k} = k, end\n",
    // Values made by user functions, out of order: a plain one, one that loops and breaks,
    // one that fills a list of its own through a call and one that calls itself, one whose
    // result is the list it fills, one called with fewer arguments than it takes, one that
    // returns a structure; the list copied whole between two calls.
    "n = 300; p = mod((1:n) * 7919, n) + 1; q = p(150); clear c s; c = cell(1, n); "
    "s(n).a = 0;\n"
    "for k = p\n  s(k).a = loops(k);\n  c{k} = pair(k);\n"
    "  if k == q, u = c; end\n"
    "  if mod(k, 60) == 0, s(k).a = fills(k); c{k} = deep(3, k); end\n"
    "  if mod(k, 70) == 0, m = made(k); s(k).a = [m{1}, m{end}]; end\n"
    "  if mod(k, 90) == 0, c{k} = pair(); s(k).a = boxed(k); end\n"
    "end\n"
    "t = 0;\nfor k = 1:n\n  x = s(k).a; if isstruct(x), x = x.k; end\n"
    "  t = t + k * (sum(c{k}) + sum(x(:)) + numel(u{k}));\nend\ndisp(t)\n"
    "disp(c{p(2)}); disp(s(p(3))); disp(c{60}); disp(s(90).a); disp(s(70).a);\n",
    // Callees beside the caller's list: a global of the list's name and a local list of the
    // same name of their own, the list itself a global that the callee changes, a failure in
    // the callee caught by the caller or by the callee itself, and one nobody catches.
    "global g\nn = 300; p = mod((1:n) * 7919, n) + 1; clear c; c = cell(1, n); g = cell(1, n);\n"
    "for k = p\n  c{k} = pair(k);\n  g{k} = grows_global(k);\n"
    "  if mod(k, 40) == 0, c{k} = shadows(k); end\n"
    "  if mod(k, 55) == 0, try, c{k} = fails(k); catch e, disp(e.message); end, end\n"
    "  if mod(k, 65) == 0, c{k} = catches(k); end\n"
    "end\n"
    "t = 0; for k = 1:n, t = t + k * (sum(c{k}(:)) + sum(g{k}(:))); end; disp(t)\n"
    "disp(c{40}); disp(c{p(1)}); disp(g{p(5)});\n"
    "clear c; c = cell(1, n); for k = n:-1:1, c{k} = fails(k); end\n",
};

// Programs of calls of function values and of growths, in a context of their own (the
// variable table of one context does not hold the names of both tables).
constexpr const char* kCallsAndGrowths[] = {
    // Values made by function values, out of order: inline ones (plain, capturing a value,
    // calling a user function that loops and breaks), function references to a user function
    // (two results, a failure inside the callee caught by the caller and one nobody catches,
    // too many arguments), one held in a global that is handed the list, one reassigned
    // between the stores (to a built-in), eval's reading the list; a callee with a global of
    // the list's name; sprintf.
    "global h\nn = 300; p = mod((1:n) * 7919, n) + 1; clear c s; c = cell(1, n); s(n).a = 0;\n"
    "q = @(k) [k k]; r = @(k) k * n + loops(k); f = @pair; g = @two; v = @fails;\n"
    "h = @changes; t = 0;\n"
    "for k = p\n  c{k} = q(k);\n  s(k).a = r(k);\n"
    "  if mod(k, 7) == 0, c{k} = f(k); [u, e] = g(k); s(k).a = [u, e]; end\n"
    "  if mod(k, 11) == 0, s(k).a = h(c); end\n"
    "  if mod(k, 13) == 0, try, c{k} = v(k); catch e, t = t + 1; end, end\n"
    "  if mod(k, 17) == 0, try, s(k).a = f(k, 1); catch e, t = t + 2; end, end\n"
    "  if mod(k, 23) == 0, c{k} = shadows(40); end\n"
    "  if k == p(100), f = @numel; q = @(k) [k, -k]; end\n"
    "  if mod(k, 29) == 0, e = @eval; e('t = t + numel(c{p(1)});'); end\n"
    "  c{k} = [c{k}, sprintf('%d', k)];\n"
    "end\n"
    "u = 0; for k = 1:n, u = u + k * (sum(double(c{k})) + sum(s(k).a)); end\n"
    "disp([t, u]); disp(c{p(2)}); disp(s(p(3))); disp(c{14}); disp(c{23});\n"
    "c = cell(1, n); for k = n:-1:1, c{k} = v(k); end\n",
    // Short growths interleaved over many elements, c{m}(end + 1) = x: over every element and
    // over half of them, of elements stored into between the passes, read between growths,
    // one that does not grow as a row among them, struct array fields likewise.
    "n = 300; clear c s; c = cell(1, n); s(n).a = []; c{77} = (1:3)'; t = 0;\n"
    "for r = 1:4\n  for k = 1:n, c{k}(end + 1) = r; end\n"
    "  for k = 1:2:n, s(k).a(end + 1) = -r; end\n"
    "  for k = n:-3:1, c{k}(end + 1) = 10 * r; if k == 150, t = t + sum(c{151}); end; end\n"
    "  c{5} = [r r];\nend\n"
    "for k = n:-1:1, c{k}(end + 1) = k; s(k).a(end + 1) = k; end\n"
    "u = 0; for k = 1:n, u = u + k * (sum(c{k}(:)) + numel(c{k}) + sum(s(k).a)); end\n"
    "disp([t, u]); disp(c{77}); disp(c{151}); disp(s(3).a);\n",
};

// Programs of values made by feval and by the constructors of lists, in a context of their own.
constexpr const char* kFevalsAndConstructors[] = {
    // feval of function references and names, out of order: of a plain user function, one that
    // loops and breaks, one with two results, one called with fewer arguments than it takes,
    // one handed the list, one with a global of the list's name; of names that resolve to a
    // built-in or to nothing (the list's own name among them), of an inline function value; a
    // failure in the callee caught by the caller, and one nobody catches.
    "n = 300; p = mod((1:n) * 7919, n) + 1; clear c s; c = cell(1, n); s(n).a = 0; t = 0;\n"
    "q = @(k) [k, -k];\n"
    "for k = p\n  c{k} = feval(@pair, k);\n  s(k).a = feval('loops', k);\n"
    "  if mod(k, 7) == 0, [u, e] = feval(@two, k); s(k).a = [u, e]; c{k} = feval('pair'); end\n"
    "  if mod(k, 11) == 0, s(k).a = feval(@changes, c); c{k} = feval('sum', [k k]); end\n"
    "  if mod(k, 13) == 0, try, c{k} = feval(@fails, k); catch e, t = t + 1; end, end\n"
    "  if mod(k, 17) == 0, try, c{k} = feval('c', k); catch e, disp(e.message); end, end\n"
    "  if mod(k, 19) == 0, try, c{k} = feval('nothing'); catch e, t = t + 2; end, end\n"
    "  if mod(k, 23) == 0, c{k} = feval('shadows', 40); end\n"
    "  if mod(k, 29) == 0, s(k).a = feval(q, k); end\n"
    "end\n"
    "u = 0; for k = 1:n, u = u + k * (sum(c{k}) + sum(s(k).a)); end\n"
    "disp([t, u]); disp(c{p(2)}); disp(s(p(3))); disp(c{14}); disp(c{23}); disp(s(22).a);\n"
    "c = cell(1, n); for k = n:-1:1, c{k} = feval('fails', k); end\n",
    // Lists made by struct, cell, num2cell and braces, backwards and out of order: from
    // numbers, characters and logicals; from a cell and from the list itself (which settle the
    // log); failures among them caught, and one nobody catches.
    "n = 300; p = mod((1:n) * 7919, n) + 1; clear c s; c = cell(1, n); s(n).a = 0; t = 0;\n"
    "for k = n:-1:1, c{k} = struct('a', k, 'b', [k k]); s(k).a = num2cell([k, -k]); end\n"
    "for k = p\n  c{k} = {k, 'x', k > 3};\n  s(k).b = struct('u', k, 'v', 'w');\n"
    "  if mod(k, 7) == 0, c{k} = cell(1, mod(k, 3)); s(k).a = struct('a', {k, 1}); end\n"
    "  if mod(k, 11) == 0, c{k} = {c{k - 1}, k}; end\n"
    "  if k == p(5), x = struct('c', c); s(k).b = [numel(x), size(x)]; end\n"
    "  if mod(k, 13) == 0, try, c{k} = struct('a', k, 'b'); catch e, t = t + 1; end, end\n"
    "  if mod(k, 17) == 0, try, c{k} = num2cell(k, 3); catch e, t = t + 2; end, end\n"
    "  if mod(k, 19) == 0, try, c{k} = cell('a'); catch e, t = t + 4; end, end\n"
    "end\n"
    "u = 0;\nfor k = 1:n\n"
    "  u = u + k * (numel(c{k}) + numel(s(k).a) + numel(s(k).b) + isstruct(s(k).b));\n"
    "  if iscell(c{k}) && ~isempty(c{k}) && isnumeric(c{k}{1}), u = u + c{k}{1}; end\nend\n"
    "disp([t, u]); disp(c{p(2)}); disp(s(p(3)).b); disp(s(14).a); disp(size(s(22).b));\n"
    "c = cell(1, n); for k = n:-1:1, c{k} = struct('a', k, 'b', k - 150, 'c'); end\n",
};

void LoggedStoresTest::define_callees() {
    define_text("changes",
                "function r = changes(c)\nc{1} = 'changed';\nr = 0;\n"
                "for k = 1:numel(c), r = r + ~isempty(c{k}); end\n");
    define_text("nothing", "function nothing()\n");
    define_text("reads_global",
                "function r = reads_global()\nglobal g\nr = 0;\n"
                "for k = 1:numel(g), r = r + ~isempty(g{k}); end\n");
    define_text("pair", "function y = pair(k)\nif nargin < 1, k = 0; end\ny = [k k];\n");
    define_text("loops",
                "function y = loops(k)\ny = 0;\n"
                "for j = 1:10, y = y + j; if j == mod(k, 7) + 2, break; end; end\n");
    define_text("fills",
                "function y = fills(k)\nd = cell(1, 100);\n"
                "for j = 100:-1:1, d{j} = pair(j + k); end\ny = [d{1}, d{100}];\n");
    define_text("deep",
                "function y = deep(m, k)\nif m == 0, y = pair(k); else, y = [m, deep(m - 1, k)]; "
                "end\n");
    define_text("made",
                "function d = made(k)\nd = cell(1, 100);\n"
                "for j = 100:-1:2, d{j} = pair(j * k); end\nd{1} = pair(-k);\n");
    define_text("boxed", "function y = boxed(k)\ny = struct('k', k);\n");
    define_text("shadows",
                "function y = shadows(k)\nglobal c\nc = zeros(1, k);\nd = cell(1, 70);\n"
                "for j = 70:-1:1, d{j} = pair(j); end\ny = [numel(c), d{k / 40}];\n");
    define_text("grows_global",
                "function y = grows_global(k)\nglobal g\ny = numel(g);\n"
                "if mod(k, 30) == 0, g{end + 1} = k; y = numel(g); end\n");
    define_text("fails",
                "function y = fails(k)\nif k < 200, error('mine:fails', 'fails at %d', k); end\n"
                "y = pair(k);\n");
    define_text("catches",
                "function y = catches(k)\ntry, y = fails(k - 64); catch e, y = numel(e.message); "
                "end\n");
    define_text("two", "function [a, b] = two(k)\na = k;\nb = -k;\n");
}

void LoggedStoresTest::expect_same(std::span<const char* const> programs) {
    define_callees();
    for (const char* program : programs) {
        const Outcome general = outcome(program, false);
        const Outcome logged = outcome(program, true);
        EXPECT_EQ(logged, general) << program;
        EXPECT_FALSE(general.out.empty()) << program << general;
    }
}

TEST_F(LoggedStoresTest, ProgramsPrintTheSameThroughTheLogAndTheGeneralRoad) {
    expect_same(kPrograms);
}

TEST_F(LoggedStoresTest, CallsOfFunctionValuesAndGrowthsPrintTheSame) {
    expect_same(kCallsAndGrowths);
}

TEST_F(LoggedStoresTest, FevalsAndListConstructorsPrintTheSame) {
    expect_same(kFevalsAndConstructors);
}

}  // namespace
}  // namespace mervato
