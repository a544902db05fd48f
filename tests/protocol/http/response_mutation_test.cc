// Random damage to well-formed answers. The reader must return a value or an
// error for each; the sanitizer builds turn any out-of-bounds access, leak or
// undefined behaviour on these paths into a failure.
#include <gtest/gtest.h>

#include <random>

#include "protocol/http/response_deserialize.h"
#include "protocol/http/string_reader.h"

namespace vmwp::protocol::http {
namespace {

const char* const kSeeds[] = {
    "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Request-Id: abc\r\n\r\n[1,2]",
    "HTTP/1.1 500 Err\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n1\r\nd\r\n0\r\nT: "
    "1\r\n\r\n",
    "HTTP/1.0 200 OK\r\nA: 1\r\n folded\r\n\r\nuntil close",
    "HTTP/1.1 204 No Content\r\n\r\n",
};

// Bytes that steer a parser into its edge paths more often than random ones.
const char kInteresting[] = "\r\n :;-0123456789aAfFxX\t\0\xff";

std::string Mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> op(0, 5);
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    char b = (rng() % 2) ? static_cast<char>(rng()) : kInteresting[rng() % (sizeof kInteresting)];
    switch (op(rng)) {
      case 0:  // flip a byte
        if (pos < s.size()) s[pos] = b;
        break;
      case 1:  // insert a byte
        s.insert(s.begin() + static_cast<long>(pos), b);
        break;
      case 2:  // delete a run
        if (pos < s.size()) s.erase(pos, 1 + rng() % 8);
        break;
      case 3:  // truncate
        s.resize(pos);
        break;
      case 4:  // duplicate a run
        if (pos < s.size()) s.insert(pos, s.substr(pos, 1 + rng() % 16));
        break;
      case 5:  // huge number where a number is expected
        s.insert(pos, (rng() % 2) ? "99999999999999999999" : "FFFFFFFFFFFFFFFF");
        break;
    }
  }
  return s;
}

TEST(ResponseMutationTest, MutatedAnswersNeverBreakTheReader) {
  std::mt19937 rng(20240607);  // fixed: a failure must be reproducible
  ReadLimits limits{.max_header_bytes = 4096, .max_body_bytes = 1 << 16};
  int parsed = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string wire = Mutate(kSeeds[i % std::size(kSeeds)], rng);
    StringReader reader(wire, 1 + rng() % 64);
    ResponseResult got = responseDeserializeRaw(reader, limits);
    if (got.ok()) {
      ++parsed;
      ASSERT_LE(got.response.body->size(), wire.size()) << "body bytes must come from the input";
      ASSERT_GE(got.response.status, 100);
      ASSERT_LE(got.response.status, 999);
    } else {
      ASSERT_FALSE(got.error.Text().empty());
    }
  }
  // Mutations that keep an answer readable must exist, or the test only
  // exercised the first few bytes of the parser.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace vmwp::protocol::http
