#include "utils/transaction_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vmwp::utils {

std::string GetTransactionID() {
  // Straight from the kernel: a random generator with state per thread
  // would leave that state behind in every short-lived task.
  unsigned char b[16];
  ssize_t got = -1;
  do {
    got = getrandom(b, sizeof(b), 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof(b))) {
    std::fputs("fatal: random source failed while making a transaction identifier\n", stderr);
    std::abort();
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace vmwp::utils
