// FFTW 3 as the peer of the Fourier transform benchmarks, included only where FFTW is linked:
// one forward transform of length n on FFTW's own aligned arrays, its plan made with
// FFTW_MEASURE before any timing and its input written once after planning (measuring
// overwrites the arrays). The timed region is a plain fftw_execute, since an out-of-place
// complex or real-to-complex plan leaves its input as it was.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mervato::bench {

using Clock = std::chrono::steady_clock;

/// The seconds since t: the benchmarks that set several sides in one loop time each by hand.
inline double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

class FftwPeer {
  public:
    /// Complex input (re, im) through fftw_plan_dft_1d, or real input re (im empty) through
    /// fftw_plan_dft_r2c_1d, which gives the n/2 + 1 spectrum values the others follow from.
    FftwPeer(const std::vector<double>& re, const std::vector<double>& im)
        : n_(static_cast<int32_t>(re.size())),
          real_(im.empty()),
          out_(fftw_alloc_complex(static_cast<size_t>(n_))) {
        if (real_) {
            real_in_ = fftw_alloc_real(static_cast<size_t>(n_));
            plan_ = fftw_plan_dft_r2c_1d(n_, real_in_, out_, FFTW_MEASURE);
            for (int32_t k = 0; k < n_; ++k)
                real_in_[k] = re[static_cast<size_t>(k)];
        } else {
            complex_in_ = fftw_alloc_complex(static_cast<size_t>(n_));
            plan_ = fftw_plan_dft_1d(n_, complex_in_, out_, FFTW_FORWARD, FFTW_MEASURE);
            for (int32_t k = 0; k < n_; ++k) {
                complex_in_[k][0] = re[static_cast<size_t>(k)];
                complex_in_[k][1] = im[static_cast<size_t>(k)];
            }
        }
    }
    ~FftwPeer() {
        fftw_destroy_plan(plan_);
        fftw_free(real_in_);
        fftw_free(complex_in_);
        fftw_free(out_);
    }
    FftwPeer(const FftwPeer&) = delete;
    FftwPeer& operator=(const FftwPeer&) = delete;

    void run() const { fftw_execute(plan_); }

    /// The largest difference between the spectrum (y_re, y_im) and FFTW's over the largest
    /// magnitude of FFTW's; a real peer's values beyond n/2 are the conjugates of those below.
    double relative_difference(const double* y_re, const double* y_im) const {
        double worst = 0, largest = 0;
        for (int32_t k = 0; k < n_; ++k) {
            const bool mirrored = real_ && k > n_ / 2;
            const int32_t at = mirrored ? n_ - k : k;
            const double re = out_[at][0], im = mirrored ? -out_[at][1] : out_[at][1];
            worst = std::max({worst, std::abs(y_re[k] - re), std::abs(y_im[k] - im)});
            largest = std::max({largest, std::abs(re), std::abs(im)});
        }
        return worst / largest;
    }

  private:
    int32_t n_;
    bool real_;
    double* real_in_ = nullptr;
    fftw_complex* complex_in_ = nullptr;
    fftw_complex* out_;
    fftw_plan plan_;
};

}  // namespace mervato::bench
