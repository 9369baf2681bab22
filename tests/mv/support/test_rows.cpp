/*
 * Implements small built-ins that application text can call in tests, with the functions that arm
 * them and read back their traces. Handlers take arguments from the value stack, where the last
 * argument is on top, and reach the engine and running instance through the call context in their
 * user pointer. Their switches and the call log are file-wide, so they serve one host at a time,
 * and install_test_rows() must come before any use.
 */
#include "test_rows.h"

#include <cstring>

#include "engine/value_stack.h"

namespace mervato::testing {

namespace {

// The host of the last installation, which has to be alive whenever t_advance runs.
MVTestHost* g_host = nullptr;
bool g_fail_armed = false;
std::vector<LoggedCall> g_log;
int32_t g_log_fail_at = -1;
int g_log_fail_code = 0;

BuiltinCallContext* call_of(void* user) {
    return static_cast<BuiltinCallContext*>(user);
}

// The context holds the list's start as an offset in doubles from the store's area, so the address
// is worked out at each call.
double* list_start(MVEngineContext* ctx) {
    auto* store = reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment));
    return display_store_area(store) + ctx->open_list_start;
}

// Arguments are read in place and dropped only on success; an early error return leaves both on
// the stack.
int testdot(EngineContext* lang, int, int, void* user) {
    MVEngineContext* ctx = call_of(user)->context;
    double x = 0, y = 0;
    if (int e = get_real_scalar(lang, 1, &x)) return e;
    if (int e = get_real_scalar(lang, 0, &y)) return e;
    MVInstance* record = mv_find_instance(ctx, call_of(user)->instance);
    if (record == nullptr || ctx->current_subplot < 0) return err::badContext;
    // Room is checked for a whole element before anything is written: with a capacity of 30, two
    // elements fill 28 and a third, needing 42, is refused.
    if (ctx->open_list_instance < 0 ||
        ctx->open_list_length + kTestDotDoubles > ctx->open_list_capacity) {
        return mverr::plotOverflow;
    }
    double* e = list_start(ctx) + ctx->open_list_length;
    // The fourth slot counts the doubles after the four header slots: 14 - 4 = 10, eight of style
    // and two coordinates.
    double element[kTestDotDoubles] = {kTestDotKind, -1, 0, kTestDotDoubles - 4};
    std::memcpy(element + 4, &ctx->styles[0], sizeof ctx->styles[0]);
    element[12] = x;
    element[13] = y;
    std::memcpy(e, element, sizeof element);
    ctx->open_list_length += kTestDotDoubles;
    Subplot& s = record->subplots[ctx->current_subplot];
    const double point[2] = {x, y};
    // Limits only widen: with both axes at 0 to 10, the point (12, 3) moves the x maximum to 12
    // and nothing else.
    for (int k = 0; k < 2; ++k) {
        if (point[k] < s.minimum[k]) s.minimum[k] = point[k];
        if (point[k] > s.maximum[k]) s.maximum[k] = point[k];
    }
    drop_below(lang, 0, 2);
    return 0;
}

int t_advance(EngineContext* lang, int, int, void*) {
    double s = 0;
    if (int e = pop_real_scalar(lang, &s)) return e;
    if (g_host != nullptr) {
        for (double& t : g_host->timers) t += s;
    }
    return 0;
}

// The code is popped before the switch is checked, so the argument leaves the stack on both paths.
int t_fail(EngineContext* lang, int, int, void*) {
    int32_t code = 0;
    if (int e = pop_int_scalar(lang, false, &code)) return e;
    if (!g_fail_armed) return 0;
    g_fail_armed = false;
    return code;
}

int t_cancel(EngineContext* lang, int, int, void* user) {
    uint8_t keep = 0;
    if (int e = pop_all_true(lang, &keep)) return e;
    // The status is the same either way, so this flag alone carries the wish to keep the changes.
    if (keep != 0) call_of(user)->flags |= kCallCancelKeepsChanges;
    return kMVCancelled;
}

int t_call(EngineContext* lang, int, int, void* user) {
    int32_t offset = 0;
    if (int e = pop_int_scalar(lang, false, &offset)) return e;
    MVEngineContext* ctx = call_of(user)->context;
    const int status = mv_call_handler(&ctx, call_of(user)->instance, offset, false, true, false,
                                       -1, kRecordInit, false, 0, 1, -1, nullptr, 0, nullptr,
                                       "init");
    // The handler's failure becomes an ordinary number here, so the calling text goes on and can
    // inspect it.
    return push_real(lang, status);
}

int t_event(EngineContext* lang, int, int, void* user) {
    const MVEngineContext* ctx = call_of(user)->context;
    const FigureEvent& ev = ctx->event;
    const double state[] = {static_cast<double>(ev.event_kind), static_cast<double>(ev.key),
                            static_cast<double>(ev.number), static_cast<double>(ev.data_length),
                            static_cast<double>(ctx->current_subplot),
                            static_cast<double>(call_of(user)->instance),
                            static_cast<double>(call_of(user)->command_line)};
    double* re = nullptr;
    constexpr int32_t n = sizeof state / sizeof state[0];
    if (int e = push_matrix(lang, 1, n, &re, nullptr)) return e;
    std::memcpy(re, state, sizeof state);
    return 0;
}

int t_log(EngineContext* lang, int nargin, int nargout, void* user) {
    if (nargin < 1) return err::tooFewArgin;
    double tag = 0;
    // The tag is the first argument and so the deepest, nargin - 1 places below the top.
    if (int e = get_real_scalar(lang, nargin - 1, &tag)) return e;
    const MVEngineContext* ctx = call_of(user)->context;
    g_log.push_back({ctx->event.event_kind, static_cast<int32_t>(tag), ctx->current_subplot});
    // The call is logged before this test, so a call made to fail still appears in the log.
    // Indices start at 0, which is why -1 matches none.
    if (static_cast<int32_t>(g_log.size()) - 1 == g_log_fail_at) {
        drop_below(lang, 0, nargin);
        return g_log_fail_code;
    }
    const int values = nargin - 1;
    // A negative nargout counts as no results here and gets a void pushed at the end.
    const int wanted = nargout < 0 ? 0 : nargout;
    if (values > 0 && wanted > values) return err::tooManyArgout;
    if (values == 0) {
        drop_below(lang, 0, 1);
        for (int k = 0; k < wanted; ++k) {
            if (int e = push_real(lang, tag)) return e;
        }
    } else {
        // [tag, v1 .. vn] becomes the first `wanted` values with v1 on top.
        drop_below(lang, 0, values - wanted);
        // For t_log(7, 1, 2, 3) with two results, the drop above removed 3; this one takes the tag
        // 7 from under 1 and 2, and the reversal puts 1 on top.
        drop_below(lang, wanted, 1);
        reverse_top(lang, wanted);
    }
    return nargout < 0 ? push_void(lang) : 0;
}

ExtensionEntry row(const char* name, BuiltinHandler handler, uint8_t in, uint8_t out) {
    return extension_row(name, as_handler(handler), in, in, 0, out);
}

// The "!test" header has to precede the rows it covers, and the empty row ends the table.
const ExtensionEntry kRows[] = {
    extension_row("!test"),
    row("testdot", testdot, 2, 0),
    row("t_advance", t_advance, 1, 0),
    row("t_fail", t_fail, 1, 0),
    row("t_cancel", t_cancel, 1, 1),
    row("t_call", t_call, 1, 1),
    row("t_event", t_event, 0, 1),
    extension_row("t_log", as_handler(t_log), 1, 8, 0, 8),
    ExtensionEntry{},
};

}  // namespace

int install_test_rows(MVTestHost& host) {
    g_host = &host;
    g_fail_armed = true;
    clear_logged_calls();
    // Needed besides clearing the log, which leaves a chosen failure in force.
    fail_logged_call(-1, 0);
    return mv_add_builtin_table(host.ctx(), kRows);
}

void arm_t_fail() {
    g_fail_armed = true;
}

std::vector<LoggedCall> logged_calls() {
    return g_log;
}

void clear_logged_calls() {
    g_log.clear();
}

void fail_logged_call(int32_t at, int code) {
    g_log_fail_at = at;
    g_log_fail_code = code;
}

void open_test_list(MVEngineContext* ctx, int32_t instance) {
    auto* store = reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment));
    // The instance's previous list is released first, so its space is free again when the new list
    // is opened.
    display_store_free(store, instance);
    double* data = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    display_store_open(store, instance, &data, &length, &capacity);
    ctx->open_list_instance = instance;
    ctx->open_list_start = static_cast<int32_t>(data - display_store_area(store));
    ctx->open_list_length = 0;
    ctx->open_list_capacity = capacity;
}

// Only the first open_list_length doubles hold written elements.
const double* open_test_list_data(MVEngineContext* ctx) {
    return list_start(ctx);
}

}  // namespace mervato::testing
