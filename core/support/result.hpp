#pragma once

#include <string>
#include <utility>
#include <variant>

namespace nodvane {

// A failure carried as a value: one short text, fit to be shown or matched in tests.
struct Error {
  std::string message;
};

// Either a value or an Error. Errors cross layer and thread boundaries as values, never as
// exceptions, so every fallible operation in the program returns one of these.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;

inline Status success() {
  return Done{};
}
inline Error failure(std::string message) {
  return Error{std::move(message)};
}

}  // namespace nodvane
