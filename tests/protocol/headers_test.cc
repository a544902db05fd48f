/*
 * Pins down how Headers stores a list of values per key, and how the single-value and list
 * accessors see the same entry.
 */
#include "protocol/headers.h"

#include <gtest/gtest.h>

#include "protocol/header_keys.h"

namespace vmwp::protocol {
namespace {

// An entry with an empty list counts as present for Has, yet reads as "" just like an absent one,
// so only Has tells the two apart.
TEST(HeadersTest, GetKeyValueOnAbsentOrEmptyListIsEmpty) {
  Headers h;
  EXPECT_EQ(h.GetKeyValue(kRequestID), "");
  EXPECT_TRUE(h.GetKeyValues(kRequestID).empty());
  h.SetKeyValues(kRequestID, {});
  EXPECT_TRUE(h.Has(kRequestID));
  EXPECT_EQ(h.GetKeyValue(kRequestID), "");
}

TEST(HeadersTest, SetReplacesWholeEntryAndGetGivesFirstValue) {
  Headers h;
  h.SetKeyValues(kIPAddress, {"10.0.0.1", "10.0.0.2"});
  EXPECT_EQ(h.GetKeyValue(kIPAddress), "10.0.0.1");
  EXPECT_EQ(h.GetKeyValues(kIPAddress), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  h.SetKeyValue(kIPAddress, "10.0.0.3");
  EXPECT_EQ(h.GetKeyValues(kIPAddress), std::vector<std::string>{"10.0.0.3"});
  h.AddKeyValue(kIPAddress, "10.0.0.4");
  EXPECT_EQ(h.GetKeyValues(kIPAddress), (std::vector<std::string>{"10.0.0.3", "10.0.0.4"}));
}

// The lookup through kRegID succeeds because that constant has exactly the stored spelling.
TEST(HeadersTest, KeysAreCaseSensitive) {
  Headers h;
  h.SetKeyValue("Lumora-Regid", "7");
  EXPECT_EQ(h.GetKeyValue("lumora-regid"), "");
  EXPECT_EQ(h.GetKeyValue(kRegID), "7");
}

}  // namespace
}  // namespace vmwp::protocol
