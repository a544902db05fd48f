// A collector's record as ordered JSON with its creation time checked and
// taken out, so the rest compares with a hand-written document key by key
// and in order.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/time.h"
#include "model/payload.h"

namespace vmwp::vmware::testing {

// Removes `key` (a time within the last minute) from `doc` and returns the
// rest compactly.
inline std::string WithoutNow(const std::string& text, const std::string& key = "createTimeUTC") {
  auto doc = nlohmann::ordered_json::parse(text);
  if (doc.contains(key)) {
    auto t = json::ParseRFC3339(doc[key].get<std::string>());
    EXPECT_TRUE(t.ok()) << doc[key];
    if (t.ok()) {
      auto age = std::chrono::system_clock::now() - t->Point();
      EXPECT_LT(age, std::chrono::minutes(1));
      EXPECT_GE(age, std::chrono::seconds(-1));
    }
    doc.erase(key);
  } else {
    ADD_FAILURE() << "no " << key << " in " << text;
  }
  return doc.dump();
}

}  // namespace vmwp::vmware::testing
