// The MV test host: an engine block owned as the application host owns it (its whole address
// space reserved once, never moved), with fake callbacks whose calls the tests read back. Line
// ends CR LF and UTF-8 source as the host sets them; descriptors 1 to 3 are captured; window
// callbacks stay null.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "mv/mv.h"

namespace mervato::testing {

class MVTestHost {
public:
    /// Creates the engine over a block that reserves the larger of `size` and `limit` bytes.
    /// create_status() tells how creation went.
    explicit MVTestHost(size_t size, size_t limit = 0);
    /// Creates the engine over the caller's block of `size` bytes, which stays the caller's.
    MVTestHost(void* block, size_t size);
    ~MVTestHost();
    MVTestHost(const MVTestHost&) = delete;
    MVTestHost& operator=(const MVTestHost&) = delete;

    int create_status() const { return create_status_; }
    /// The context, read through the holder.
    MVEngineContext* ctx() const { return holder_; }
    MVEngineContext** holder() { return &holder_; }
    EngineContext* lang() const { return mv_language(holder_); }
    size_t block_size() const { return size_; }

    /// Runs the text as a command line of instance 0; the status.
    int run(const std::string& text);

    /// Text written to descriptor fd (1 to 3) so far; take_output also clears it.
    const std::string& output(int fd) const { return output_[fd]; }
    std::string take_output(int fd);

    // The fake callbacks' state.
    bool break_requested = false;
    std::array<double, 8> timers{};  // per-slot times the test advances
    std::vector<int> clock_slots;     // slot index of every clock call
    std::vector<std::pair<int, int>> clock_flags;  // (processor, restart) of every call
    std::vector<std::string> status_texts;
    std::vector<std::pair<int, double>> busy_calls;
    int dialog_calls = 0;
    int variables_changed_calls = 0;

private:
    void create();
    static int write(EngineContext* ctx, int fd, const char* bytes, int length, void* user);
    static double clock(void* slot, int cpu, int restart);

    MVEngineContext* holder_ = nullptr;
    void* block_ = nullptr;
    size_t size_ = 0;
    bool owns_block_ = false;
    int create_status_ = 0;
    std::array<std::string, 4> output_;
    std::array<ExtensionEntry, 2> write_table_{};

    friend struct MVTestHostCallbacks;
};

}  // namespace mervato::testing
