// A work area of exactly the stated size framed by guard values, so that a kernel writing one
// double outside its area is caught.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace mervato::testing {

class GuardedWork {
  public:
    explicit GuardedWork(int64_t size)
        : size_(size), storage_(static_cast<size_t>(size + 2 * kGuard), kSentinel) {}
    double* data() { return storage_.data() + kGuard; }
    /// True when every guard still holds its sentinel.
    bool intact() const {
        for (int64_t k = 0; k < kGuard; ++k)
            if (!same(storage_[k]) || !same(storage_[kGuard + size_ + k])) return false;
        return true;
    }

  private:
    static constexpr int64_t kGuard = 8;
    static constexpr double kSentinel = -7.25e301;
    static bool same(double v) { return std::memcmp(&v, &kSentinel, sizeof v) == 0; }
    int64_t size_;
    std::vector<double> storage_;
};

}  // namespace mervato::testing
