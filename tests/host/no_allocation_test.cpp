// The host code the engines call while they run allocates nothing through operator new: the
// console hooks on every write, the clock on every poll, a re-split, the dialog and busy callbacks,
// the fixed answers of a host without engine, the bounded text copies and the host file hooks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/allocation_counter.h"
#include "host/host_internal.h"

namespace mervato {
namespace {

using testing::allocations;

TEST(HostNoAllocation, HooksClockCallbacksAndCopies) {
    MVEngineHost host(1 << 20, 4 << 20, nullptr, 2);
    // A block of 4096 bytes is too small for an engine, which gives the host whose fixed answers
    // are called below.
    MVEngineHost without(4096, 4096, nullptr, 2);
    ASSERT_NE(host.engine(), nullptr);
    ASSERT_EQ(without.engine(), nullptr);
    MVEngineContext* ctx = host.engine();
    const char16_t text[] = u"A\u00E9\u20AC plain text";
    const std::u16string_view view(text);
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so three times the array's size in bytes is
    // more than enough.
    char out[3 * sizeof text + 1];
    char slot[8] = {};
    // Taken after both hosts exist, because only the calls from here to the comparison must not
    // allocate. Anything added in between is measured as well.
    const long before = allocations.load();

    // The answers are summed and checked at the end, so the calls' results are used.
    int answers = 0;
    for (int fd : {1, 2, 3, 1024}) {
        answers += write_console_hook(nullptr, fd, "x", 1, nullptr);
        answers += console_iocbuffering(nullptr, fd, 1, nullptr);
        answers += iocontrol_console_hook(nullptr, fd, IoControlRequest::flush, nullptr, nullptr);
    }
    double seconds = host_clock(slot, 1, 1) + host_clock(slot, 0, 1);
    answers += static_cast<int>(utf16_to_utf8(text, static_cast<int64_t>(view.size()), out));
    // The first three characters take 1, 2 and 3 bytes, 6 in all, so the limit of 5 falls inside
    // the third one.
    answers += utf16_to_utf8_within(view, out, 5);
    answers += static_cast<int>(utf8_length(view));
    answers += ctx->dialog_callback("T", 1, "P", 1, nullptr, 0, nullptr, 1, 0, ctx->dialog_user);
    ctx->busy_callback(1, 0.5, ctx->busy_user);
    MVEngineContext* holder = ctx;
    // The holder is passed by address, so a re-split could change it; the last check compares it
    // with the host's block.
    answers += mv_grow(&holder, err::dataOverflow) ? 1 : 0;
    answers += without.mv_redraw(0) + without.figure_mouse_down(0, 1, 1, false) +
               without.get_interaction_mode() + without.current_subplot(0);
    double rect[4];
    without.subplot_get_rect(0, &rect[0], &rect[1], &rect[2], &rect[3]);
    answers += static_cast<int>(std::strlen(without.mv_error_text(3)));

    EXPECT_EQ(allocations.load(), before);
    EXPECT_NE(answers, 0);
    EXPECT_GE(seconds, 0.0);
    EXPECT_EQ(host.block(), static_cast<void*>(holder)) << "the block does not move";
}

// An old-interface function of two scalars and one result.
int add_scalars(ExtensionCallbacks* cb, int, int) {
    double a = 0;
    double b = 0;
    // Arguments are numbered from 1. When either cannot be read, the function answers 0 and pushes
    // no result.
    if (!cb->get_scalar_arg(cb, 1, &a, nullptr) || !cb->get_scalar_arg(cb, 2, &b, nullptr)) return 0;
    return cb->push_scalar_result(cb, a + b, 0);
}

TEST(HostNoAllocation, OldInterfaceCallsThroughTheirCallbackTable) {
    MVEngineHost host(1 << 20, 4 << 20, nullptr, 2);
    ASSERT_NE(host.engine(), nullptr);
    EngineContext* lang = mv_language_context(host.engine());
    const long before = allocations.load();
    double sum = 0;
    // Each round pushes two arguments and pops the one result. The assertions lie within the
    // measured stretch, so they too must not allocate while they pass.
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(push_real(lang, k), 0);
        ASSERT_EQ(push_real(lang, 1), 0);
        ASSERT_EQ(call_extension_function(lang, add_scalars, 2, 1), 0);
        double x = 0;
        ASSERT_EQ(pop_real_scalar(lang, &x), 0);
        sum += x;
    }
    EXPECT_EQ(allocations.load(), before);
    // The rounds add k + 1 for k from 0 to 99, that is 1 + 2 + ... + 100 = 5050, which a double
    // holds exactly.
    EXPECT_EQ(sum, 5050.0);
}

// The file hooks on every read, write and control request of an open host file in text mode.
TEST(HostNoAllocation, FileHooks) {
    MVEngineHost host(1 << 20, 4 << 20, nullptr, 2);
    ASSERT_NE(host.engine(), nullptr);
    EngineContext* ctx = mv_language(host.engine());
    char path[] = "/tmp/mv_no_allocation_XXXXXX";
    // mkstemp writes the name into the array, which therefore cannot be constant. Its descriptor
    // is closed at once, because the file is opened again by name through the host's own table.
    const int made = mkstemp(path);
    ASSERT_GE(made, 0);
    close(made);
    const ExtensionEntry* fopen_row = find_table_row(host_file_io_table(), "fopen");
    ASSERT_EQ(push_string(ctx, -1, path), 0);
    ASSERT_EQ(push_string(ctx, 2, "wt"), 0);
    // The fopen handler is called directly with the two strings pushed above and leaves the
    // descriptor as a number on the stack.
    ASSERT_EQ(handler_as<BuiltinHandler>(*fopen_row)(ctx, 2, 1, nullptr), 0);
    double descriptor = 0;
    ASSERT_EQ(pop_real_scalar(ctx, &descriptor), 0);
    const int fd = static_cast<int>(descriptor);
    ASSERT_GT(fd, 0);
    char buffer[64];
    int count = 0;
    int32_t value = 0;
    // Opening the file comes before the count and closing it after, so only the hooks on an open
    // file are measured.
    const long before = allocations.load();
    int answers = 0;
    for (int k = 0; k < 100; ++k) {
        answers += host_file_write(ctx, fd, "line\r\nnext\n", 11, nullptr);
        // The offset to seek to, the start of the file. It is set again in each round because the
        // same variable is passed to the later requests.
        value = 0;
        answers += host_file_iocontrol(ctx, fd, IoControlRequest::seek_begin, &value, nullptr);
        answers += host_file_read(ctx, fd, buffer, 1, &count, nullptr);
        answers += host_file_read(ctx, fd, buffer, sizeof buffer, &count, nullptr);
        answers += host_file_iocontrol(ctx, fd, IoControlRequest::tell, &value, nullptr);
        answers += host_file_iocontrol(ctx, fd, IoControlRequest::end_of_file, &value, nullptr);
        answers += host_file_iocontrol(ctx, fd, IoControlRequest::seek_end, &value, nullptr);
        answers += host_file_write(ctx, fd + 1, "x", 1, nullptr);  // a free slot: 301
    }
    EXPECT_EQ(allocations.load(), before);
    // Only the write to the free slot may answer an error: 100 rounds of 301 make 30100, so the
    // other seven calls of a round have to add 0.
    EXPECT_EQ(answers, 100 * err::badFileID);
    EXPECT_EQ(host_file_close(ctx, fd, nullptr), 0);
    unlink(path);
}

}  // namespace
}  // namespace mervato
