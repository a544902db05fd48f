#include "exception/stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef VMWP_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace vmwp::exception {
namespace {

std::string Demangle(const char* name) {
  if (name == nullptr) return {};
  if (std::strncmp(name, "_Z", 2) != 0) return name;
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string s(out);
  std::free(out);
  return s;
}

#ifdef VMWP_HAVE_LIBBACKTRACE
// libbacktrace caches the parsed debug information in its state and offers no
// way to free it, so one state serves the whole process.
backtrace_state* State() {
  static backtrace_state* state = backtrace_create_state(
      nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  return state;
}

int OnPcInfo(void* data, uintptr_t, const char* file, int line, const char* function) {
  auto* f = static_cast<Frame*>(data);
  if (file == nullptr && function == nullptr) return 0;
  if (function != nullptr) f->function = Demangle(function);
  if (file != nullptr) {
    f->file = file;
    f->line = line;
  }
  return 1;  // the first (innermost inlined) answer is the one we want
}

void OnSymInfo(void* data, uintptr_t, const char* symname, uintptr_t, uintptr_t) {
  auto* f = static_cast<Frame*>(data);
  if (symname != nullptr && f->function.empty()) f->function = Demangle(symname);
}
#endif

}  // namespace

Stack Stack::Capture(int skip) {
  void* buf[kMaxFrames + 8];
  int want = kMaxFrames + skip + 2;
  if (want > static_cast<int>(std::size(buf))) want = static_cast<int>(std::size(buf));
  int n = backtrace(buf, want);
  // Find our caller's frame by its return address rather than assuming that
  // frame 0 is this function: sanitizers intercept backtrace() and may hand
  // back a list that starts elsewhere.
  void* self = __builtin_extract_return_addr(__builtin_return_address(0));
  int callerAt = 1;
  for (int i = 0; i < n && i < 4; ++i) {
    if (buf[i] == self) {
      callerAt = i;
      break;
    }
  }
  Stack s;
  for (int i = callerAt + skip; i < n && static_cast<int>(s.pcs_.size()) < kMaxFrames; ++i) {
    s.pcs_.push_back(buf[i]);
  }
  return s;
}

Frame Stack::Resolve(size_t i) const {
  Frame f;
  if (i >= pcs_.size()) return f;
  // Return addresses point after the call; step back into the call itself so
  // the line is the caller's line.
  auto pc = reinterpret_cast<uintptr_t>(pcs_[i]) - 1;
#ifdef VMWP_HAVE_LIBBACKTRACE
  if (backtrace_state* st = State()) {
    backtrace_pcinfo(
        st, pc, OnPcInfo, [](void*, const char*, int) {}, &f);
    if (f.function.empty()) {
      backtrace_syminfo(
          st, pc, OnSymInfo, [](void*, const char*, int) {}, &f);
    }
  }
#endif
  if (f.function.empty()) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) != 0 && info.dli_sname != nullptr) {
      f.function = Demangle(info.dli_sname);
    }
  }
  if (f.function.empty()) f.function = "unknown";
  if (f.file.empty()) f.file = "??";
  return f;
}

}  // namespace vmwp::exception
