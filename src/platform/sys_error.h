#pragma once
// The operating system's text for an error number.

#include <string>

namespace tarvolin {

// The system's message for `errnum` followed by " (os error N)".
std::string system_error_text(int errnum);

}  // namespace tarvolin
