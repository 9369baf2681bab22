// A block of address space reserved once per fuzz program and handed to every input all zero,
// as a fresh anonymous mapping is: clear() zeroes again only the pages that are resident (the
// ones an earlier input touched), or gives them all back when they are many. Each input thus
// starts from the same bytes without reserving, faulting in and releasing a block of its own.
// Guard bytes after the block are set once and never cleared, so a write past the block stays
// visible until it is checked.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__clang__)
#define MV_FUZZ_HARNESS __attribute__((no_sanitize("coverage")))
#else
#define MV_FUZZ_HARNESS
#endif

namespace mervato::fuzzing {

class ReusedBlock {
public:
    ReusedBlock(size_t size, size_t guard_bytes, uint8_t guard)
        : size_(size), guard_bytes_(guard_bytes), guard_(guard),
          page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        // The guard bytes lie in a page of their own after the block.
        size_ = (size_ + page_ - 1) / page_ * page_;
        mapped_ = size_ + (guard_bytes_ + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        bytes_ = static_cast<uint8_t*>(p);
        std::memset(bytes_ + size_, guard_, guard_bytes_);
        resident_.resize(size_ / page_);
    }
    ~ReusedBlock() {
        if (bytes_ != nullptr) munmap(bytes_, mapped_);
    }
    ReusedBlock(const ReusedBlock&) = delete;
    ReusedBlock& operator=(const ReusedBlock&) = delete;

    /// The block (null when the address space was refused), of size() bytes, a whole number of
    /// pages.
    void* data() const { return bytes_; }
    size_t size() const { return size_; }

    MV_FUZZ_HARNESS bool guard_intact() const {
        for (size_t k = 0; k < guard_bytes_; ++k)
            if (bytes_[size_ + k] != guard_) return false;
        return true;
    }

    /// Makes every byte of the block zero again. The harness's own loops stay out of the
    /// coverage that guides the fuzzer.
    MV_FUZZ_HARNESS void clear() {
        if (bytes_ == nullptr) return;
        size_t touched = 0;
        if (mincore(bytes_, size_, resident_.data()) != 0) touched = resident_.size();
        else
            for (unsigned char r : resident_) touched += r & 1;
        // Zeroing a page in place costs a fraction of faulting it in again; past a few MiB the
        // pages are given back instead, so that one large input does not slow every later one.
        if (touched > kMostPagesZeroed || touched == resident_.size()) {
            madvise(bytes_, size_, MADV_DONTNEED);
            return;
        }
        for (size_t k = 0; k < resident_.size();) {
            if ((resident_[k] & 1) == 0) {
                ++k;
                continue;
            }
            size_t end = k + 1;
            while (end < resident_.size() && (resident_[end] & 1) != 0) ++end;
            std::memset(bytes_ + k * page_, 0, (end - k) * page_);
            k = end;
        }
    }

private:
    static constexpr size_t kMostPagesZeroed = 1024;

    uint8_t* bytes_ = nullptr;
    size_t size_;
    size_t mapped_ = 0;
    size_t guard_bytes_;
    uint8_t guard_;
    size_t page_;
    std::vector<unsigned char> resident_;
};

}  // namespace mervato::fuzzing
