// The Fourier transform kernel at large lengths: the figures of the former kernel kept bit for
// bit where the factors are small, and the accuracy of the chirp transform near 10^4 against a
// long-double transform.
#include <gtest/gtest.h>

#include <cstdint>

#include "linalg/support/fft_reference.h"

namespace mervato {
namespace {

TEST(FftLong, SmallFactorsKeepTheFiguresOfTheDirectDecimation) {
    // 3^10, 2^16, 2^2 3^4 5^3, 2 3 5 7 11 13, and powers of two times 3, 5 and 127 (the largest
    // prime combined directly).
    for (int32_t n : {59049, 65536, 40500, 30030, 4096 * 3, 4096 * 5, 127 * 64})
        EXPECT_EQ(testing::first_difference_from_reference(n), "");
}

TEST(FftLong, TheChirpTransformIsAsAccurateAsTheDirectTransformNearTenThousand) {
    // The largest error over the largest magnitude, against the long-double transform: the
    // chirp transform's is 1.0e-15 to 1.3e-15 at these lengths, the direct transform's 3e-14
    // (2 x 4999), 2e-13 (3 x 3331) and 3.3e-13 (the prime 9973).
    const struct {
        int32_t n;
        bool inverse;
    } cases[] = {{9973, false}, {9973, true}, {2 * 4999, false}, {3 * 3331, false}};
    for (const auto& c : cases) {
        const testing::FftErrors e =
            testing::errors_against_long_double(c.n, c.inverse, 31u + static_cast<unsigned>(c.n));
        EXPECT_LT(e.kernel, 2e-15) << c.n;
        EXPECT_LE(e.kernel, e.reference) << c.n;
    }
}

}  // namespace
}  // namespace mervato
