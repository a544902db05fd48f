/*
 * Checks how a PATH=STATUS failure rule is parsed, and how a rule set looks up and clears the
 * status forced for a path.
 */
#include "agent_core_stub/fail_rules.h"

#include <gtest/gtest.h>

namespace vmwp::tools {
namespace {

TEST(FailRulesTest, ParsesPathEqualsStatus) {
  auto rule = ParseFailRule("/vmware/heartbeat=401");
  ASSERT_TRUE(rule.ok());
  EXPECT_EQ(rule->path, "/vmware/heartbeat");
  EXPECT_EQ(rule->status, 401);
  // The last equals sign splits the rule, so a path may hold others, as in a query.
  auto with_eq = ParseFailRule("/q?a=b=500");
  ASSERT_TRUE(with_eq.ok());
  EXPECT_EQ(with_eq->path, "/q?a=b");
  auto hold = ParseFailRule("/vmware/data=0");  // no answer
  ASSERT_TRUE(hold.ok());
  EXPECT_EQ(hold->status, 0);
  for (const char* bad : {"/x", "=500", "/x=", "/x=abc", "/x=99", "/x=600", "/x=500 ", "/x=-1"}) {
    EXPECT_FALSE(ParseFailRule(bad).ok()) << bad;
  }
}

TEST(FailRulesTest, StatusTwoHundredClearsARule) {
  FailRules rules;
  rules.Set({"/a", 500});
  EXPECT_EQ(rules.Lookup("/a"), 500);
  EXPECT_EQ(rules.Lookup("/b"), std::nullopt);
  // 200 removes the entry, so Lookup gives nullopt and not 200.
  rules.Set({"/a", 200});
  EXPECT_EQ(rules.Lookup("/a"), std::nullopt);
}

}  // namespace
}  // namespace vmwp::tools
