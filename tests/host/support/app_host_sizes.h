// The engine block and its growth limit that the host tests give an application host: room for
// every test application while staying far below the machine's memory.
#pragma once

#include <cstdint>

namespace mervato::testing {

inline constexpr int32_t kAppBlock = 8 << 20;
inline constexpr int32_t kAppLimit = 128 << 20;

}  // namespace mervato::testing
