/*
 * Result holds either a value (variant index 0) or an error (index 1). A function succeeds by
 * returning a plain T and fails by returning Err{e}, whose deduction guide saves naming the error
 * type.
 */
#pragma once
// A value or an error: what every fallible operation of the back end returns.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarvolin {

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Accepts an Err of any type E can be built from, such as Err{"text"} for a std::string error,
  // building E from the moved payload.
  template <class F>
    requires std::is_constructible_v<E, F>
  Result(Err<F> err) : v_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  // On the wrong alternative the assert trips; without asserts std::get throws bad_variant_access.
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
struct Unit {};

template <class E>
using Status = Result<Unit, E>;

inline constexpr Unit ok_unit{};

}  // namespace tarvolin
