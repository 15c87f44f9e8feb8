#include "app_error.h"

#include <nlohmann/json.hpp>

#include "platform/sys_error.h"

namespace tarvolin {

AppError AppError::io_errno(int errnum) { return io(system_error_text(errnum)); }

std::string AppError::display() const {
  switch (kind_) {
    case Kind::Db: return "database error: " + detail_;
    case Kind::Io: return "file error: " + detail_;
    case Kind::Json: return "invalid data: " + detail_;
    case Kind::Msg:
    case Kind::Shell: return detail_;
  }
  return detail_;
}

std::string AppError::debug() const {
  static constexpr const char* names[] = {"Msg", "Db", "Io", "Json", "Shell"};
  // A system or library text may hold bytes that are not UTF-8; the quoted form must not throw.
  const std::string quoted =
      nlohmann::json(detail_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return std::string(names[static_cast<int>(kind_)]) + "(" + quoted + ")";
}

nlohmann::json error_to_reply(const AppError& e) { return nlohmann::json(e.display()); }

}  // namespace tarvolin
