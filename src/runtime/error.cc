/*
 * Implements plain and wrapped errors and the walk along their causes. Each wrapper holds its own
 * handle on the cause, so a chain lives as long as its outermost error, and its text is built
 * afresh on each request by asking the causes in turn.
 */
#include "runtime/error.h"

#include <cstdio>
#include <cstdlib>

namespace vmwp::runtime {
namespace {

class TextError final : public ErrorInfo {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

class WrappedError final : public ErrorInfo {
 public:
  WrappedError(std::string context, Error cause)
      : context_(std::move(context)), cause_(std::move(cause)) {}
  std::string Text() const override { return context_ + ": " + cause_.Text(); }
  // Points into this object, so it is valid only while the wrapper lives.
  const Error* Cause() const override { return &cause_; }
  std::string TypeName() const override { return "*errors.withMessage"; }

 private:
  std::string context_;
  Error cause_;
};

}  // namespace

void AbortOnValueOfError(const Error& error) {
  const std::string text = error.Text();
  std::fprintf(stderr, "value of a failed Result: %s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}

std::optional<std::string> ErrorInfo::Formatted(char32_t /*verb*/, bool /*plus*/) const {
  return std::nullopt;
}

std::string ErrorInfo::Detailed(bool /*plus*/) const {
  return Text();
}

Error Error::New(std::string text) {
  return Error(std::make_shared<TextError>(std::move(text)));
}

Error Error::Cause() const {
  if (!info_) return Error();
  const Error* c = info_->Cause();
  return c ? *c : Error();
}

bool Error::Is(const Error& target) const {
  // An empty target matches only an empty error, not the end of a chain.
  if (!target) return !info_;
  for (const Error* e = this; e != nullptr && e->info_ != nullptr; e = e->info_->Cause()) {
    // Identity decides, not text: two errors made separately from the same words do not match.
    if (e->info_ == target.info_) return true;
  }
  return false;
}

Error Wrap(const Error& cause, std::string_view context) {
  if (!cause) return Error();
  return Error(std::make_shared<WrappedError>(std::string(context), cause));
}

}  // namespace vmwp::runtime
