// Break polling inside long native kernels. A kernel adds up the work it does (about one unit
// per multiply-add or element step) and asks the host's break callback once every
// kWorkBetweenPolls units: a few milliseconds of work whatever the operands' size, for one add
// and one compare per counted step. Once a break was seen the poll stays broken, the kernel
// returns at its next check with its outputs partial, and the built-in answers err::halted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mervato {

struct EngineContext;
bool poll_abort(EngineContext* ctx);

/// 2^22 units: a few milliseconds of the slowest counted step, so that a break ends a kernel
/// well within 0.1 s.
inline constexpr int64_t kWorkBetweenPolls = int64_t{1} << 22;

class WorkPoll {
public:
    /// A poll without a context never breaks (kernels called outside a built-in).
    WorkPoll() = default;
    explicit WorkPoll(EngineContext* ctx) : ctx_(ctx) {}

    /// Counts units of work done; true when the kernel must stop.
    bool add(int64_t units) {
        work_ += units;
        if (work_ < kWorkBetweenPolls) return broken_;
        work_ = 0;
        if (!broken_ && ctx_ != nullptr && poll_abort(ctx_)) broken_ = true;
        return broken_;
    }
    bool broken() const { return broken_; }

private:
    EngineContext* ctx_ = nullptr;
    int64_t work_ = 0;
    bool broken_ = false;
};

/// The same check for a kernel given a possibly null poll.
inline bool work_done(WorkPoll* poll, int64_t units) {
    return poll != nullptr && poll->add(units);
}

/// Runs step(k) for k from 0 to count - 1, one unit of work each, asking the poll between
/// blocks of kWorkBetweenPolls steps, so that the steps themselves carry no check: true when a
/// break stopped the run.
template <typename Step>
bool run_polled(WorkPoll& poll, int64_t count, Step step) {
    for (int64_t from = 0; from < count; from += kWorkBetweenPolls) {
        const int64_t to = count - from < kWorkBetweenPolls ? count : from + kWorkBetweenPolls;
        if (from > 0 && poll.add(kWorkBetweenPolls)) return true;
        for (int64_t k = from; k < to; ++k)
            step(k);
    }
    return false;
}

/// Copies bytes (the areas apart) in pieces of kWorkBetweenPolls eight-byte units, each
/// counted against the poll (one unit per eight bytes): true when a break stopped the copy,
/// which then left the destination incomplete. A piece of 32 MiB takes a few milliseconds.
inline bool copy_in_pieces(WorkPoll& poll, void* to, const void* from, size_t bytes) {
    constexpr size_t kPieceBytes = 8 * static_cast<size_t>(kWorkBetweenPolls);
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (size_t done = 0; done < bytes; done += kPieceBytes) {
        const size_t piece = bytes - done < kPieceBytes ? bytes - done : kPieceBytes;
        if (poll.broken()) return true;
        std::memcpy(out + done, in + done, piece);
        poll.add(static_cast<int64_t>(piece / 8));
    }
    return poll.broken();
}

}  // namespace mervato
