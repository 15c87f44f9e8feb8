#pragma once
// The file-name suffix of executables on this platform; sidecar tools are named with it.

#include <string_view>

namespace tarvolin {

inline constexpr std::string_view kExeSuffix = "";

}  // namespace tarvolin
