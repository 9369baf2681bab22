// The double constants that numeric code of every layer shares: not-a-number, infinity and the
// spacing of doubles at 1. Other folders reach them through engine/engine.h; figure/, which
// stands on nothing, spells out the one it needs.
#pragma once

#include <limits>

namespace mervato {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
/// 2^-52, the distance from 1 to the next double.
inline constexpr double kEps = std::numeric_limits<double>::epsilon();
static_assert(kEps == 0x1p-52 && kEps == 2.220446049250313e-16);

}  // namespace mervato
