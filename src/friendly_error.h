#pragma once
// Turns the error output of ffmpeg or ffprobe into one fixed sentence for the user.

#include <string>
#include <string_view>

namespace tarvolin {

std::string friendly_error(std::string_view text);

}  // namespace tarvolin
