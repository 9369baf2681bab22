// The programs of this build that the window tests start as child processes.
#pragma once

#include <string>

namespace mervato::gui_testing {

inline const std::string kRuntime = std::string(MV_BINARY_DIR) + "/host/mervato";
inline const std::string kMvpack = std::string(MV_BINARY_DIR) + "/host/mvpack";
inline const std::string kDemo = std::string(MV_BINARY_DIR) + "/host/mervato-demo";

}  // namespace mervato::gui_testing
