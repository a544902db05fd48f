// Call stacks captured cheaply as code addresses and resolved to function
// names and source positions only when someone prints them.
#pragma once

#include <string>
#include <vector>

namespace vmwp::exception {

struct Frame {
  std::string function;  // demangled; "unknown" when no symbol covers the address
  std::string file;      // "??" when no line information is available
  int line = 0;
};

class Stack {
 public:
  static constexpr int kMaxFrames = 32;

  // The stack of the calling code, leaving out `skip` innermost frames (the
  // capture itself is never included).
  // Never inlined, so that it is always exactly one frame.
  [[gnu::noinline]] static Stack Capture(int skip);

  bool empty() const { return pcs_.empty(); }
  size_t size() const { return pcs_.size(); }
  // Resolves frame `i` (0 = innermost kept frame).
  Frame Resolve(size_t i) const;

 private:
  std::vector<void*> pcs_;
};

}  // namespace vmwp::exception
