// An application variable's value at the current level, read back as one line of VRK source
// ("" when it holds nothing), so tests compare values as they would read them.
#pragma once

#include <cstdint>
#include <string>

#include "mv_test_host.h"

namespace mervato::testing {

std::string variable_source(MVTestHost& host, int32_t instance, const char* name);

}  // namespace mervato::testing
