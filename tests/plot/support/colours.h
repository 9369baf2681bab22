// Colours as the plot lists store them (0xAABBGGRR), written out here so that expected values
// do not come from the tables under test.
#pragma once

#include <cstdint>

namespace mervato::testing {

inline constexpr uint32_t kBlack = 0xFF000000u;
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kRed = 0xFF0000FFu;
inline constexpr uint32_t kGreen = 0xFF008000u;
inline constexpr uint32_t kBlue = 0xFFFF0000u;

}  // namespace mervato::testing
