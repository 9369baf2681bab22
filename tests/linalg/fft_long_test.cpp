// The Fourier transform kernel at large lengths: the figures of the direct decimation kept bit
// for bit where the factors are small, and the accuracy of the chirp transform near 10^4 against
// a long-double transform.
#include <gtest/gtest.h>

#include <cstdint>

#include "linalg/support/fft_reference.h"

namespace mervato {
namespace {

TEST(FftLong, SmallFactorsKeepTheFiguresOfTheDirectDecimation) {
    // 3^10, 2^16, 2^2 3^4 5^3, 2 3 5 7 11 13, and powers of two times 3, 5 and 127 (the largest
    // prime combined directly): the digests of every layout's figures, recorded from the
    // direct decimation in time (too long for the n^2 direct transform).
    const struct {
        int32_t n;
        uint64_t digest;
    } pins[] = {
    {59049, 0x21AD9AD029C03B41ull},
    {65536, 0x2A8635DC6F08987Bull},
    {40500, 0xF316EE6556672A6Full},
    {30030, 0x2F366B188DE30A25ull},
    {12288, 0x3FEB2D78C37A37CEull},
    {20480, 0xF218CC0E7597DEB4ull},
    {8128, 0x63AF097E71CA0378ull},
    };
    for (const auto& pin : pins)
        EXPECT_EQ(testing::run_every_layout(pin.n, false).digest, pin.digest) << "N=" << pin.n;
}

TEST(FftLong, TheChirpTransformIsAsAccurateAsTheDirectTransformNearTenThousand) {
    // The largest error over the largest magnitude, against the long-double transform: the
    // chirp transform's is 1.0e-15 to 1.3e-15 at these lengths, the direct decimation's 3e-14
    // (2 x 4999), 2e-13 (3 x 3331) and 3.3e-13 (the prime 9973).
    const struct {
        int32_t n;
        bool inverse;
    } cases[] = {{9973, false}, {9973, true}, {2 * 4999, false}, {3 * 3331, false}};
    for (const auto& c : cases) {
        const double error =
            testing::error_against_long_double(c.n, c.inverse, 31u + static_cast<unsigned>(c.n));
        EXPECT_LT(error, 2e-15) << c.n;
    }
}

}  // namespace
}  // namespace mervato
