#include "exception/exception.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "exception/stack.h"

namespace vmwp::exception {
namespace {

class exceptionImpl final : public Exception {
 public:
  exceptionImpl(std::string code, runtime::Error inner, Stack callers, Data data)
      : errorCode_(std::move(code)),
        inner_(std::move(inner)),
        callers_(std::move(callers)),
        data_(std::move(data)) {}

  std::string Text() const override { return errorCode_; }
  const runtime::Error* Cause() const override { return inner_ ? &inner_ : nullptr; }
  std::string TypeName() const override { return "*exception.exceptionImpl"; }

  std::string Detailed(bool plus) const override {
    std::string out = errorCode_ + "\n";
    if (!data_.empty()) {
      out += "\tdata-map[";
      bool first = true;
      for (const auto& [k, v] : data_) {
        if (!first) out += ' ';
        first = false;
        out += k + ":" + v;
      }
      out += "]\n";
    }
    size_t frames = plus ? callers_.size() : std::min<size_t>(callers_.size(), 1);
    for (size_t i = 0; i < frames; ++i) {
      Frame f = callers_.Resolve(i);
      out += "\t\t" + f.function + "\n\t" + f.file + ":" + std::to_string(f.line) + "\n";
    }
    if (inner_) out += inner_.Detailed(plus) + "\n";
    return out;
  }

  // %v and %+v the detailed form, %s the code and a line end, every other
  // verb nothing: log lines written with %s keep their line structure.
  std::optional<std::string> Formatted(char32_t verb, bool plus) const override {
    if (verb == 'v') return Detailed(plus);
    if (verb == 's') return errorCode_ + "\n";
    return std::string();
  }

  const std::string& GetErrorCode() const override { return errorCode_; }
  const runtime::Error& GetInnerError() const override { return inner_; }
  const Data& GetData() const override { return data_; }

 private:
  std::string errorCode_;
  runtime::Error inner_;
  Stack callers_;
  Data data_;
};

runtime::Error Make(std::string_view code, runtime::Error inner, Stack callers, Data data) {
  return runtime::Error(std::make_shared<exceptionImpl>(std::string(code), std::move(inner),
                                                        std::move(callers), std::move(data)));
}

}  // namespace

// The stack is captured here rather than in a shared helper: a helper may be
// inlined or tail-called, which would make the number of frames to skip
// depend on the optimiser. Skipping 1 leaves out New itself.
[[gnu::noinline]] runtime::Error New(std::string_view code, runtime::Error inner) {
  Stack callers = Stack::Capture(1);
  return Make(code, std::move(inner), std::move(callers), {});
}

[[gnu::noinline]] runtime::Error NewWithData(std::string_view code, runtime::Error inner,
                                             Data data) {
  Stack callers = Stack::Capture(1);
  return Make(code, std::move(inner), std::move(callers), std::move(data));
}

const Exception* Find(const runtime::Error& err) {
  return err.As<Exception>();
}

std::string GetErrorCode(const runtime::Error& err) {
  const Exception* e = Find(err);
  return e ? e->GetErrorCode() : std::string();
}

runtime::Error GetInnerError(const runtime::Error& err) {
  const Exception* e = Find(err);
  return e ? e->GetInnerError() : runtime::Error();
}

Data GetData(const runtime::Error& err) {
  const Exception* e = Find(err);
  return e ? e->GetData() : Data();
}

}  // namespace vmwp::exception
