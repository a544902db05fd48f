// Errors are values. An `Error` is either empty (success) or refers to an
// immutable `ErrorInfo`. Wrapping adds a context text in front of a cause:
// the text reads "context: cause", and the cause stays reachable so callers
// can look for a particular kind of error (`As`) along the chain.
//
// Exceptions never cross a module boundary; a module that calls a throwing
// library catches and converts at its edge.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vmwp::runtime {

class Error;

// The payload of an error. Derive from it for errors that carry more than a
// text (coded exceptions, SOAP faults, ...).
class ErrorInfo {
 public:
  virtual ~ErrorInfo() = default;
  // The error's text: what a Go-style %v or %s prints for a plain error.
  virtual std::string Text() const = 0;
  // The wrapped cause, or nullptr.
  virtual const Error* Cause() const { return nullptr; }
  // Name used by %T.
  virtual std::string TypeName() const { return "*errors.errorString"; }
  // Detailed form for %v (plus == false) and %+v (plus == true). Plain errors
  // print their text; coded exceptions add stacks and inner errors.
  virtual std::string Detailed(bool plus) const;
  // For an error that prints itself, as a Go fmt.Formatter does: its text
  // for `verb` (%v with or without '#', %+v with plus), written as it is,
  // without width or precision. nullopt, the default, leaves the error to
  // the formatter's rules for errors.
  virtual std::optional<std::string> Formatted(char32_t verb, bool plus) const;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorInfo> info) : info_(std::move(info)) {}

  // A plain error with the given text.
  static Error New(std::string text);

  explicit operator bool() const { return info_ != nullptr; }
  bool ok() const { return info_ == nullptr; }

  // The full text; empty for no error.
  std::string Text() const { return info_ ? info_->Text() : std::string(); }
  std::string Detailed(bool plus) const { return info_ ? info_->Detailed(plus) : std::string(); }
  std::string TypeName() const { return info_ ? info_->TypeName() : std::string("<nil>"); }

  const ErrorInfo* Info() const { return info_.get(); }
  // One level down the chain; empty when there is no cause.
  Error Cause() const;

  // The first error in the chain (this one included) whose info is a T.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr && e->info_ != nullptr; e = e->info_->Cause()) {
      if (auto* p = dynamic_cast<const T*>(e->info_.get())) return p;
    }
    return nullptr;
  }

  // True when `target` (a non-empty error) is this error or one of its causes.
  bool Is(const Error& target) const;

 private:
  std::shared_ptr<const ErrorInfo> info_;
};

// "context: cause". Wrapping no error gives no error.
Error Wrap(const Error& cause, std::string_view context);

// Writes "value of a failed Result: <error text>" to standard error and
// aborts.
[[noreturn]] void AbortOnValueOfError(const Error& error);

// A value or an error.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error_; }
  const Error& error() const { return error_; }
  // The value; asking an error for its value is a bug in the caller, and
  // the process stops with the error's text rather than read garbage.
  const T& value() const& { return Checked(); }
  T& value() & { return Checked(); }
  T&& value() && { return std::move(Checked()); }
  const T* operator->() const { return &Checked(); }
  T* operator->() { return &Checked(); }
  const T& operator*() const { return Checked(); }

 private:
  const T& Checked() const {
    if (!value_) AbortOnValueOfError(error_);
    return *value_;
  }
  T& Checked() {
    if (!value_) AbortOnValueOfError(error_);
    return *value_;
  }

  std::optional<T> value_;
  Error error_;
};

}  // namespace vmwp::runtime
