/*
 * Sets up an engine inside one memory block, registers fakes for what its host provides and keeps
 * what those fakes are told in the host object. A constructor obtains the block, then create()
 * makes the engine and registers callbacks that carry the object's address, so the object must
 * outlive the engine's use. run() drives a command line to its end, and write() meanwhile fills
 * the buffers that take_output() empties.
 */
#include "mv_test_host.h"

#include <sys/mman.h>

#include <cstring>

#include "compiler/compiler.h"
#include "vm/vm.h"

namespace mervato::testing {

namespace {

// The clock has no user data: the slots belong to the host that set it last.
MVTestHost* g_clock_host = nullptr;

// The line-end mode, which the "+write" row carries in its min_in field.
constexpr uint8_t kCrLf = 2;

}  // namespace

struct MVTestHostCallbacks {
    static int on_break(intptr_t user) {
        return reinterpret_cast<MVTestHost*>(user)->break_requested ? 1 : 0;
    }
    static void on_status(MVEngineContext*, int32_t, const char* text, void* user) {
        static_cast<MVTestHost*>(user)->status_texts.emplace_back(text);
    }
    // Answers at once and leaves the caller's buffer unwritten, so a test never waits for input.
    static uint8_t on_dialog(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t*,
                             uint8_t, uint8_t, void* user) {
        static_cast<MVTestHost*>(user)->dialog_calls += 1;
        return 1;
    }
    static void on_busy(int32_t on, double seconds, void* user) {
        static_cast<MVTestHost*>(user)->busy_calls.emplace_back(on, seconds);
    }
    static void on_variables_changed(MVEngineContext**, int32_t, void* user) {
        static_cast<MVTestHost*>(user)->variables_changed_calls += 1;
    }
};

MVTestHost::MVTestHost(size_t size, size_t limit) : size_(limit < size ? size : limit) {
    block_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // MAP_FAILED is not null; after this step null alone means no block, so create() passes size 0
    // and the destructor unmaps nothing.
    if (block_ == MAP_FAILED) block_ = nullptr;
    owns_block_ = block_ != nullptr;
    create();
}

MVTestHost::MVTestHost(void* block, size_t size) : block_(block), size_(size) {
    create();
}

void MVTestHost::create() {
    create_status_ = mv_create(&holder_, block_, block_ != nullptr ? size_ : 0, "utf-8", 2);
    if (create_status_ != 0) return;
    mv_set_source_charset(holder_, 'u');
    write_table_[0] = extension_row("+write", as_handler(&MVTestHost::write), 0, 0, 0, 0, this);
    write_table_[0].min_in = kCrLf;
    // The row with an empty name ends the table.
    write_table_[1] = ExtensionEntry{};
    mv_add_builtin_table(holder_, write_table_.data());
    mv_set_break_callback(holder_, &MVTestHostCallbacks::on_break, reinterpret_cast<intptr_t>(this));
    mv_set_status_callback(holder_, &MVTestHostCallbacks::on_status, this);
    mv_set_dialog_callback(holder_, &MVTestHostCallbacks::on_dialog, this);
    mv_set_busy_callback(holder_, &MVTestHostCallbacks::on_busy, this);
    mv_set_variables_changed_callback(holder_, &MVTestHostCallbacks::on_variables_changed, this);
    // Reached only after a successful creation, so a host that fails to create leaves the clock
    // with its earlier owner.
    g_clock_host = this;
    mv_set_clock_callback(holder_, &MVTestHost::clock, timers.data(), sizeof(double));
}

MVTestHost::~MVTestHost() {
    // An older host that goes away must not take the clock from a newer one.
    if (g_clock_host == this) g_clock_host = nullptr;
    if (owns_block_) munmap(block_, size_);
}

int MVTestHost::run(const std::string& text) {
    MVEngineContext* ctx = holder_;
    call_context_init(&ctx->call, ctx, 0, 1);
    EngineContext* lang = mv_language(ctx);
    int status = execute_command_line(lang, text.data(), static_cast<int32_t>(text.size()), true);
    // A suspended run is unfinished, so it is resumed until some other status comes back.
    while (status == err::suspended)
        status = vm_run(lang, 0);
    return status;
}

std::string MVTestHost::take_output(int fd) {
    std::string text;
    text.swap(output_[fd]);
    return text;
}

int MVTestHost::write(EngineContext*, int fd, const char* bytes, int length, void* user) {
    // output_ has four entries so that the descriptor is the index; entry 0 stays unused.
    if (fd < 1 || fd > 3) return err::badFileID;
    static_cast<MVTestHost*>(user)->output_[fd].append(bytes, static_cast<size_t>(length));
    return 0;
}

double MVTestHost::clock(void* slot, int cpu, int restart) {
    MVTestHost* host = g_clock_host;
    if (host == nullptr) return 0;
    const auto k = static_cast<int>(static_cast<double*>(slot) - host->timers.data());
    // A thread's own copy of a slot lies elsewhere: it reads no time of the test's.
    if (k < 0 || k >= static_cast<int>(host->timers.size())) return 0;
    host->clock_slots.push_back(k);
    host->clock_flags.emplace_back(cpu, restart);
    const double elapsed = host->timers[static_cast<size_t>(k)];
    // The time is read before the reset: a slot at 2.5 answers 2.5 on a restart and 0 on the next
    // call.
    if (restart) host->timers[static_cast<size_t>(k)] = 0;
    return elapsed;
}

}  // namespace mervato::testing
