#pragma once
// A failure is a value: an OS error code (0 when none applies) and a text
// that names the call and the path, then gives the system's message.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace heftscan {

struct Error {
  int Code = 0;
  std::string Text;
  // Only the lack of a free descriptor or handle stopped the call: it may
  // succeed once another is closed.
  bool OutOfHandles = false;
  // Where the system's own message starts in Text.
  std::size_t ReasonAt = 0;
  // No call failed: what is there is not something the program may use
  // (a link it may not follow, a file that is not a regular one). Text says
  // why.
  bool Refused = false;

  std::string_view reason() const { return std::string_view(Text).substr(ReasonAt < Text.size() ? ReasonAt : Text.size()); }
};

// "<what>: <reason>", where `reason` is the system's own message
// (platform/error_text.h gives it for a code).
inline Error callError(const std::string& what, int code, std::string_view reason) {
  return Error{code, what + ": " + std::string(reason), false, what.size() + 2};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;

}  // namespace heftscan
