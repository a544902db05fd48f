// A host's position in its event stream: what is behind it after a start
// and after events handled, told by key and time together, so that a
// server whose keys start again after a restart is not taken for one
// repeating itself.
#include "realtimeEvents/position.h"

#include <gtest/gtest.h>

namespace vmwp::realtimeEvents {
namespace {

using namespace std::chrono_literals;

vim::events::Event At(int32_t key, std::chrono::seconds t) {
  vim::events::Event e;
  e.key = key;
  e.createdTime = vim::types::Time(1800000000s + t);
  return e;
}

TEST(PositionTest, WhatIsBehindIsToldByKeyAndTime) {
  Position p;
  EXPECT_FALSE(p.Mark());
  EXPECT_FALSE(p.Behind(At(1, 0s))) << "nothing is behind before the first stream";
  // The stream began with event 10 the newest; 11 and 12 came at the same
  // second and were handled.
  const vim::events::Event newest = At(10, 5s);
  p.Begin(&newest, vim::types::Time(1800000000s + 9s));
  p.Handled(At(11, 6s));
  p.Handled(At(12, 6s));
  // A second start (a new stream) does not move the position back.
  p.Begin(nullptr, vim::types::Time(1800000000s));
  EXPECT_EQ(p.Mark(), At(0, 6s).createdTime);
  struct Case {
    const char* name;
    vim::events::Event e;
    bool behind;
  };
  const Case cases[] = {
      {"the first event of the stream", At(10, 5s), true},
      {"older", At(3, 1s), true},
      {"handled, at the mark", At(12, 6s), true},
      {"another event of the mark's instant", At(13, 6s), false},
      {"later", At(14, 7s), false},
      // A restarted server counts its keys from 1 again, at later times.
      {"a handled key again, after a restart", At(11, 60s), false},
  };
  for (const Case& c : cases) EXPECT_EQ(p.Behind(c.e), c.behind) << c.name;
}

TEST(PositionTest, AStreamWithNoEventStartsAtTheServersTime) {
  Position p;
  p.Begin(nullptr, vim::types::Time(1800000000s + 5s));
  EXPECT_TRUE(p.Behind(At(1, 4s)));
  EXPECT_FALSE(p.Behind(At(1, 5s))) << "logged at the instant the stream began";
  EXPECT_FALSE(p.Behind(At(2, 6s)));
  // An older event handled late (one the stream had missed) leaves the
  // mark where it was.
  p.Handled(At(3, 8s));
  p.Handled(At(2, 7s));
  EXPECT_EQ(p.Mark(), At(0, 8s).createdTime);
  EXPECT_TRUE(p.Behind(At(2, 7s)));
}

TEST(PositionTest, OneHostOnePositionAcrossGenerations) {
  Positions positions;
  auto a = positions.Of("uuid-1\n10.0.0.1\nhost-1");
  a->Handled(At(1, 1s));
  EXPECT_EQ(positions.Of("uuid-1\n10.0.0.1\nhost-1"), a);
  EXPECT_FALSE(positions.Of("uuid-1\n10.0.0.1\nhost-2")->Mark());
}

}  // namespace
}  // namespace vmwp::realtimeEvents
