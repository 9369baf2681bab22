// Built-ins for tests of application code, under a "!test" header (so restricted handlers may
// call them): the least a plot built-in does, a fake clock step, a failure once and a cancel.
//   testdot(x, y)   appends one element (kind kTestDotKind, object id -1, curve 0, the default
//                   style in its 8 slots, then x and y) to the open display list and extends the
//                   current subplot's limits by the point; 10001 when the list is full, 400
//                   when no subplot is current
//   t_advance(s)    moves every timer slot of the host's fake clock on by s seconds
//   t_fail(code)    answers the code the first time it runs after installation, then 0
//   t_cancel(keep)  answers 402, asking to keep the changes when keep is true
//   t_call(offset)  calls the handler at the offset of the running instance at top level and
//                   gives the call's status
//   t_event()       the call state: [event kind, key, descriptor, data length, current subplot,
//                   instance, command-line flag]
//   t_log(tag, ...) appends the running call's event kind, the tag and the current subplot to
//                   the call log, then
//                   answers the arguments after the tag as its results (the tag itself for each
//                   result when there are none); the logged call chosen by fail_logged_call
//                   answers its code instead
#pragma once

#include <vector>

#include "mv/mv.h"
#include "mv_test_host.h"

namespace mervato::testing {

inline constexpr int32_t kTestDotKind = 990;
inline constexpr int32_t kTestDotDoubles = 14;

/// One t_log call: the event kind of the handler call it ran in, its tag and the subplot
/// current during the call.
struct LoggedCall {
    int32_t kind;
    int32_t tag;
    int32_t subplot = -1;
    bool operator==(const LoggedCall&) const = default;
};

/// Installs the rows into the host's engine; their state (t_fail's) starts afresh.
int install_test_rows(MVTestHost& host);

/// Makes t_fail answer its code once more.
void arm_t_fail();

/// The t_log calls since installation or the last clear_logged_calls, oldest first. Clearing
/// keeps the failure chosen.
std::vector<LoggedCall> logged_calls();
void clear_logged_calls();

/// Makes the t_log call of index `at` (counted as logged_calls counts it) answer the code;
/// -1 fails none.
void fail_logged_call(int32_t at, int code);

/// Opens the instance's display list for writing as the redraw does: an empty list at the
/// largest free run of the display store.
void open_test_list(MVEngineContext* ctx, int32_t instance);

/// The doubles of the open list written so far.
const double* open_test_list_data(MVEngineContext* ctx);

}  // namespace mervato::testing
