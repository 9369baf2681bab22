// The parts of the Fourier transform shared inside this folder: the power-of-two kernel over
// twiddle tables, and the chirp transform that carries lengths with a large factor through
// it. Nothing here allocates; every table lives in the caller's workspace.
#pragma once

#include <cstdint>
#include <mutex>

// The loops that carry the transforms are compiled for the baseline and for AVX2, and the
// loader picks the version the processor runs, everything they call compiled into each. Both
// make the same IEEE operations on the same operands in each lane (nothing is contracted: the
// build forbids it), so both give the same figures.
// Loops that their callers keep out of line (each then has its own registers) are compiled the
// same two ways; a version calls the same version of another.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define MV_FFT_LOOPS [[gnu::target_clones("avx2", "default"), gnu::flatten]]
#define MV_FFT_SEPARATE_LOOPS [[gnu::target_clones("avx2", "default"), gnu::flatten, gnu::noinline]]
#else
#define MV_FFT_LOOPS
#define MV_FFT_SEPARATE_LOOPS
#endif

namespace mervato {

struct EngineContext;

/// A table of Size doubles for one length and direction, kept between calls: one for the process
/// in static storage (touched only as far as it is filled), used by one transform at a time.
template <int64_t Size>
class KeptTable {
  public:
    /// The table for n and the direction, filled by fill(table) when it held another, or null
    /// when another transform holds it; lock holds it while it is read.
    template <typename Fill>
    const double* take(int32_t n, bool inverse, std::unique_lock<std::mutex>& lock, Fill&& fill) {
        lock = std::unique_lock<std::mutex>(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return nullptr;
        if (n != n_ || inverse != inverse_) {
            n_ = 0;
            fill(values_);
            n_ = n;
            inverse_ = inverse;
        }
        return values_;
    }

  private:
    std::mutex mutex_;
    int32_t n_ = 0;
    bool inverse_ = false;
    double values_[Size];
};

/// Transforms of length n (a power of two) side by side: element k of transform t at
/// t * step + k * spacing.
struct Radix2Shape {
    int32_t n;
    int64_t spacing;
    int32_t count;
    int64_t step;
};

/// Doubles of a power-of-two twiddle table for length n: width w's w/2 twiddles for every w
/// from 2 to n, real parts first.
inline int64_t radix2_table_size(int32_t n) {
    return 2 * (static_cast<int64_t>(n) - 1);
}

/// Fills the table by the recurrence t(i+1) = t(i) (cos + i sin)(2 pi / w) of each width, so
/// that the kernel gives the figures of a radix-2 transform that runs this recurrence along
/// its butterflies.
void fill_radix2_twiddles(double* table, int32_t n, bool inverse);

/// The table of fill_radix2_twiddles for n and the direction: one kept between calls when it
/// is free (lock then holds it until the caller is done), else filled in work.
const double* radix2_twiddles(int32_t n, bool inverse, double* work,
                              std::unique_lock<std::mutex>& lock);

/// Fills the table for the forward transform with e^(-2 pi i k / w) correct to a few units in
/// the last place, for the chirp transform. scratch holds 4 sqrt(n) + 8 doubles.
void fill_accurate_radix2_twiddles(double* table, int32_t n, double* scratch);

/// y = the transforms of x in bit-reversed order times scale, then the butterflies; x and y
/// have the same shape and must not overlap, unless they are the same single transform of at
/// least 256 contiguous elements.
void radix2_transform(const double* x_re, const double* x_im, double* y_re, double* y_im,
                      const Radix2Shape& shape, const double* table, double scale);

/// The same for one transform of the n complex values x(2k) + i x(2k+1), n a power of two of
/// at least 256, into contiguous planes y.
void radix2_interleaved_transform(const double* x, double* y_re, double* y_im, int32_t n,
                                  const double* table, double scale);

/// One forward transform of n contiguous elements in place by decimation in frequency: natural
/// order in, bit-reversed order out.
void radix2_natural_to_reversed(double* re, double* im, int32_t n, const double* table);

/// The same for n contiguous elements of which only the first `filled` (at most n/2) are
/// given, the rest counting as zero: the widest butterflies then reduce to a product, and only
/// the given elements are read.
void radix2_lower_half_to_reversed(double* re, double* im, int32_t n, int64_t filled,
                                   const double* table);

/// One forward transform of n contiguous elements in place by decimation in time without the
/// reordering: bit-reversed order in, natural order out.
void radix2_reversed_to_natural(double* re, double* im, int32_t n, const double* table);

/// The largest factor below which a factor of the length is combined directly. A length the
/// decimation would split into a larger factor goes through the chirp transform instead.
constexpr int32_t kMaxDirectFactor = 128;

/// The length of the power-of-two transforms of the chirp transform of length n.
int64_t chirp_length(int32_t n);

/// Doubles of workspace the chirp transform of length n needs.
int64_t chirp_work_size(int32_t n);

/// The transforms of count complex vectors of length n (element k of vector v at
/// v * vstride + k * stride, in x and y alike) as convolutions with a chirp through
/// power-of-two transforms: O(n log n) whatever the factors of n. work holds
/// chirp_work_size(n) doubles. Returns 0, or 1 when ctx's abort poll answered true after a
/// vector.
int chirp_transform(const double* x_re, const double* x_im, int32_t n, int64_t stride,
                    int32_t count, int64_t vstride, double* y_re, double* y_im, bool inverse,
                    double* work, EngineContext* ctx);

}  // namespace mervato
