// Documents read from outside: nesting is bounded before anything is built,
// wherever brackets sit in strings, and whatever follows the first value.
#include "json/value.h"

#include <gtest/gtest.h>

#include <string>

namespace vmwp::json {
namespace {

std::string Nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The two siblings, 60 deep inside one array, open 121 brackets but never reach past depth 61, so
// the count has to fall at every closing bracket. In the string case the escaped quote must not
// end the string, or the document would no longer parse.
TEST(DocumentTest, NestingHasALimit) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: it parses
  };
  const Case cases[] = {
      {"at the limit", Nested(kMaxDepth), ""},
      {"one past it", Nested(kMaxDepth + 1),
       "json: nesting deeper than 64 levels at byte " + std::to_string(kMaxDepth + 1)},
      {"objects count as arrays do",
       [] {
         std::string t;
         // Each opener takes five bytes, so the 65th brace sits at offset 320. Counting bytes from
         // one gives the 321 expected below, just as the 65th bracket of a plain list is byte 65.
         for (size_t i = 0; i < kMaxDepth + 1; ++i) t += R"({"a":)";
         return t + "1" + std::string(kMaxDepth + 1, '}');
       }(),
       "json: nesting deeper than 64 levels at byte " + std::to_string(5 * kMaxDepth + 1)},
      {"a deep hostile list that never closes", std::string(1 << 20, '['),
       "json: nesting deeper than 64 levels at byte 65"},
      {"brackets inside strings do not nest", Nested(3, "\"" + std::string(200, '[') + "\\\"[\""),
       ""},
      {"siblings do not add up", "[" + Nested(60) + "," + Nested(60) + "]", ""},
      {"what follows the first value is ignored", "[1] " + std::string(200, '['), ""},
      {"a scalar first value", "5 " + std::string(200, '['), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Document::Parse(c.text);
    if (c.error.empty()) {
      // The streamed error text is evaluated only when the check fails, so a parsed document is
      // not asked for its error.
      EXPECT_TRUE(doc.ok()) << doc.error().Text();
    } else {
      ASSERT_FALSE(doc.ok());
      EXPECT_EQ(doc.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vmwp::json
