#pragma once
// Result<T, E>: a value or an error, for work that crosses threads or reports
// failures without throwing. Small and header-only on purpose.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// The default error: a stable machine code and the text a person reads.
struct Error {
  std::string code;
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class E>
struct Failure {
  E error;
};

// Wraps an error so that Result<T, E> can be built from it even when T and E
// could convert into each other.
template <class E>
Failure<std::decay_t<E>> failure(E&& error) {
  return {std::forward<E>(error)};
}
inline Failure<Error> failure(std::string code, std::string message) {
  return {Error{std::move(code), std::move(message)}};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class F>
  Result(Failure<F> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T valueOr(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  const E& error() const { return std::get<1>(v_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F>
  Result(Failure<F> f) : error_(E(std::move(f.error))) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *error_; }

  bool operator==(const Result&) const = default;

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace base
