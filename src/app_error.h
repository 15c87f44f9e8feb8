#pragma once
// AppError: the one error value of the back end. Its display text is what the user sees.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "result.h"

namespace tarvolin {

class AppError {
 public:
  enum class Kind { Msg, Db, Io, Json, Shell };

  // A sentence for the user, shown as it is.
  static AppError msg(std::string text) { return {Kind::Msg, std::move(text)}; }
  // An error of the database library; `message` is the library's own text.
  static AppError db(std::string message) { return {Kind::Db, std::move(message)}; }
  // A file-system or system error from an errno value: the system's text and " (os error N)".
  static AppError io_errno(int errnum);
  // A file-system error whose text is already composed.
  static AppError io(std::string message) { return {Kind::Io, std::move(message)}; }
  // An error of the JSON reader or writer; `message` is the library's text.
  static AppError json(std::string message) { return {Kind::Json, std::move(message)}; }
  // An error of the desktop shell, shown without a prefix.
  static AppError shell(std::string message) { return {Kind::Shell, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The wrapped error's own text (for Msg, the sentence itself).
  const std::string& detail() const { return detail_; }
  // The display text: "database error: …", "file error: …", "invalid data: …" or the bare text.
  std::string display() const;
  // Variant name and payload, for diagnostics: `Db("…")`.
  std::string debug() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using AppResult = Result<T, AppError>;

// A Msg error holding a copy of the text.
inline AppError app_error_message(std::string_view text) { return AppError::msg(std::string(text)); }
inline std::string fmt_app_error(const AppError& e) { return e.display(); }
// A command's error reply: a JSON string holding the display text.
nlohmann::json error_to_reply(const AppError& e);

}  // namespace tarvolin
