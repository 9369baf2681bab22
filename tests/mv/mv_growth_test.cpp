// An application compiled in the smallest block grows the arena for each of its resources (the
// records, the names, the variable history and the language engine) and ends with the records
// and ids of the same application compiled in a block large enough from the start. The records grow first, so the
// later growths in the creation proportions must leave the grown record segment its size.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;

// Statements of every sort that takes room: many variables (names and history), handlers with
// compiled code (records), defines, a figure with its mouse handlers, menus and two language
// sections.
const char* const kHead = R"(title "Growth"
version {@
  2.5
@}
userinterface noselectall, nofigoptions
variables alpha_value beta_value gamma_value delta_value epsilon_value
variables zeta_value, eta_value, theta_value, iota_value, kappa_value
variables lambda_value mu_value nu_value xi_value omicron_value
variables pi_value rho_value sigma_value tau_value upsilon_value
variable _nondumpable phi_value chi_value psi_value omega_value
)";

const char* const kBody = R"(variable first_constant = 3
variable derived_value = first_constant + 1
define ONE = _auto
define TWO = _auto
define SEVEN = 7
define ALSO_TWO = TWO
init (alpha_value) = [1 2 3; 4 5 6; 7 8 9]
init (beta_value) = 2
init (gamma_value) = 'some text for gamma'
make (delta_value) = alpha_value * 2 + beta_value
make (epsilon_value) = delta_value' * alpha_value - gamma_value(1)
make [zeta_value, eta_value] = size(alpha_value)
make (theta_value) = sum(sum(alpha_value .* alpha_value)) / (zeta_value * eta_value)
init (iota_value) = {1, 'two', [3 4 5]}
init (kappa_value) = struct('a', 1, 'b', 'two')
restore (lambda_value) = 0
beforedump (mu_value) = 1
figure "Plot"
mousedown ONE (nu_value) = _x1 + nu_value
mousedown 2 (xi_value) = _y1 * 2
mousedrag (omicron_value) = [_x1, _y1, omicron_value]
mouseup (pi_value) = pi_value + 1
mouseover (rho_value) = rho_value - 1
draw (sigma_value) = sigma_value + alpha_value(1, 1)
figure "Second"
fighandler (tau_value) = tau_value
beginmenu "File"
menu "Reset" _enable(upsilon_value > 0) (upsilon_value) = 0
menu "Twice" _checkmark(phi_value == 2) (phi_value) = 2 * phi_value
separator
beginsubmenu "More"
menu "Half" (chi_value) = chi_value / 2
endsubmenu
endmenu
import "Paste" (psi_value) = 1
export "Copy" (_xdata) = psi_value
beginlanguage "English;en"
title "Growth in English"
init (omega_value) = 'one'
help {@
  English help
@}
endlanguage
beginlanguage "Deutsch;de"
title "Wachstum"
init (omega_value) = 'eins'
endlanguage
keydown "up" (alpha_value) = alpha_value + 1
keydown (beta_value) = beta_value - 1
watch {alpha_value beta_value} (gamma_value) = num2str(alpha_value(1) + beta_value)
idle (delta_value) = delta_value + 1
resize (epsilon_value) = epsilon_value
terminate (zeta_value) = 0
input (eta_value) = 1
output (theta_value) = theta_value
docopen "Text" (iota_value) = 1
publichandler "reset" (kappa_value) = 0
header "Notes"
data {@
  alpha_value = 5
@}
)";

// A matrix of n numbers in rows of 20.
std::string constant(int n) {
    std::string text = "[";
    for (int k = 0; k < n; ++k) text += std::to_string(k * 7 % 1000) + (k % 20 == 19 ? ";" : " ");
    return text + "]";
}

// n statements of the form, ten to a line.
std::string statements(int n, const std::string& head, const std::string& tail) {
    std::string text;
    for (int k = 0; k < n; ++k) {
        const std::string i = std::to_string(k);
        text += head + i + tail + i + (k % 10 == 9 ? "\n" : "; ");
    }
    return text;
}

// A function block of n functions, each with a large constant: compiled into the application's
// library, its code fills the language engine.
std::string functions(int n) {
    std::string text = "functions {@\n";
    for (int k = 0; k < n; ++k) {
        text += "function y = scaled_" + std::to_string(k) + "(x)\n";
        text += "  y = x * " + std::to_string(k) + " + " + constant(400) + ";\n";
    }
    return text + "@}\n";
}

// 300 defines (records), 70 handlers named by a function (names without history), the head,
// 120 more variables, the body, four handlers with large constants (records), then a function
// block (language engine) and a handler that calls one of its functions.
std::string application() {
    std::string text = statements(300, "define D", " = ");
    text += statements(70, "init run_", "_");
    text += kHead;
    for (int line = 0; line < 12; ++line) {
        text += "variables";
        for (int k = 0; k < 10; ++k) text += " extra_" + std::to_string(line * 10 + k);
        text += "\n";
    }
    text += kBody;
    for (int h = 0; h < 4; ++h)
        text += "init (extra_" + std::to_string(h) + ") = " + constant(1500) + "\n";
    text += functions(60);
    text += "init (extra_4) = scaled_3(2)\n";
    return text;
}

enum class Growth { Language, Records, Names, History, Other };

// Wraps the host's grow callback and notes, at each call, which resource had run out: the name
// table full, or the history refusing one more variable of instance 0 (tried on a copy); the
// segment sizes tell the language engine's and the records' growth apart afterwards.
struct GrowthLog {
    MVGrowCallback inner;
    void* inner_user;
    struct Entry {
        int32_t sizes[kSegmentCount];
        bool names_full;
        bool history_full;
    };
    std::vector<Entry> entries;

    static bool grow(void** block, size_t* size, void* user) {
        auto* log = static_cast<GrowthLog*>(user);
        auto* ctx = static_cast<MVEngineContext*>(*block);
        Entry entry{};
        std::memcpy(entry.sizes, ctx->segment_size, sizeof entry.sizes);
        const auto* names = reinterpret_cast<const MVNameTable*>(mv_segment(ctx, kNameSegment));
        entry.names_full = names->count >= names->capacity;
        std::vector<uint64_t> copy(static_cast<size_t>(ctx->segment_size[kHistorySegment]) / 8);
        std::memcpy(copy.data(), mv_segment(ctx, kHistorySegment), copy.size() * 8);
        auto* history = reinterpret_cast<VariableHistory*>(copy.data());
        entry.history_full = history_add_variable(history, 0, 1 << 20, false) ==
                             mverr::tooManyVarInUndoBuf;
        log->entries.push_back(entry);
        return log->inner(block, size, log->inner_user);
    }

    // What each growth was for: its entry's probes, or the one segment that took the growth.
    std::set<Growth> kinds(const MVEngineContext* ctx) const {
        std::set<Growth> out;
        for (size_t i = 0; i < entries.size(); ++i) {
            const int32_t* before = entries[i].sizes;
            const int32_t* after = i + 1 < entries.size() ? entries[i + 1].sizes
                                                          : ctx->segment_size;
            std::vector<int> changed;
            for (int k = 0; k < kSegmentCount; ++k)
                if (after[k] != before[k]) changed.push_back(k);
            if (entries[i].names_full) {
                out.insert(Growth::Names);
            } else if (entries[i].history_full) {
                out.insert(Growth::History);
            } else if (changed == std::vector<int>{kLanguageSegment}) {
                out.insert(Growth::Language);
            } else if (changed == std::vector<int>{kRecordSegment}) {
                out.insert(Growth::Records);
            } else {
                out.insert(Growth::Other);
            }
        }
        return out;
    }
};

std::vector<int32_t> used_records(MVEngineContext* ctx) {
    const int32_t* w = mv_record_words(ctx);
    return std::vector<int32_t>(w, w + ctx->record_words);
}

int32_t name_id(MVEngineContext* ctx, const char* name) {
    auto* names = reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
    int32_t id = -1;
    return name_table_find(names, name, -1, &id) == 0 ? id : -1;
}

TEST(ApplicationGrowth, SmallestBlockGrowsForEachResourceAndMatchesALargeBlock) {
    const std::string text = application();
    MVTestHost large(size_t{8} << 20);
    ASSERT_EQ(large.create_status(), 0);
    const CompileOutcome expected = compile_application(large, text);
    ASSERT_EQ(expected.status, 0) << mv_error_text(large.ctx(), expected.status) << " line "
                                  << expected.line;
    EXPECT_EQ(large.grow_calls, 0);

    MVTestHost small(kMinimumMVBlock, size_t{16} << 20);
    ASSERT_EQ(small.create_status(), 0);
    GrowthLog log{small.ctx()->grow_callback, small.ctx()->grow_user, {}};
    mv_set_grow_callback(small.ctx(), &GrowthLog::grow, &log);
    const CompileOutcome grown = compile_application(small, text);
    ASSERT_EQ(grown.status, 0) << mv_error_text(small.ctx(), grown.status) << " line "
                               << grown.line;
    MVEngineContext* ctx = small.ctx();

    const std::set<Growth> kinds = log.kinds(ctx);
    for (Growth g : {Growth::Records, Growth::Names, Growth::History, Growth::Language})
        EXPECT_EQ(kinds.count(g), 1u) << "no growth of kind " << static_cast<int>(g);

    EXPECT_EQ(grown.instance, expected.instance);
    EXPECT_EQ(grown.header, expected.header);
    EXPECT_EQ(used_records(ctx), used_records(large.ctx()));
    EXPECT_LE(int64_t{ctx->record_words} * 4, int64_t{ctx->segment_size[kRecordSegment]});
    for (const char* name : {"alpha_value", "omega_value", "derived_value", "extra_0", "extra_119"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(name_id(ctx, name), 0);
        EXPECT_EQ(name_id(ctx, name), name_id(large.ctx(), name));
    }
    // The function block's last function survived the moves of the language engine.
    small.take_output(1);
    ASSERT_EQ(small.run("v = scaled_59(1); fprintf('%g ', v(1:3))"), 0) << small.output(2);
    EXPECT_EQ(small.take_output(1), "59 66 73 ");
}

// Growths in the creation proportions after the records took growths of their own: the record
// segment keeps its size, the others grow in their proportions, and the arena is used whole.
TEST(ApplicationGrowth, ProportionalGrowthKeepsASegmentGrownAlone) {
    MVTestHost host(kMinimumMVBlock, size_t{8} << 20);
    ASSERT_EQ(host.create_status(), 0);
    ASSERT_TRUE(mv_grow(host.holder(), mverr::notEnoughMemForMVFile));
    ASSERT_TRUE(mv_grow(host.holder(), mverr::notEnoughMemForMVFile));
    for (int code : {mverr::noMoreNameSlot, mverr::tooManyVarInUndoBuf, mverr::exhaustedRsrc}) {
        SCOPED_TRACE(code);
        MVEngineContext* before = host.ctx();
        std::vector<int32_t> old(before->segment_size, before->segment_size + kSegmentCount);
        ASSERT_TRUE(mv_grow(host.holder(), code));
        const int32_t* now = host.ctx()->segment_size;
        EXPECT_EQ(now[kRecordSegment], old[kRecordSegment]);
        int64_t arena = 0;
        for (int k = 0; k < kSegmentCount; ++k) {
            arena += now[k];
            EXPECT_EQ(now[k] % 8, 0) << k;
            if (k != kRecordSegment) {
                EXPECT_GT(now[k], old[k]) << k;
            }
        }
        EXPECT_EQ(arena, static_cast<int64_t>((host.block_size() - kContextBytes - 8) &
                                              ~size_t{2047}));
        // Language engine and plot memory keep their equal shares.
        EXPECT_EQ(now[kLanguageSegment], now[kPlotSegment]);
    }
    // The engine still works after the moves.
    EXPECT_EQ(host.run("x = 6 * 7;"), 0);
}

}  // namespace
}  // namespace mervato
