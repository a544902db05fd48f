// One session used from several threads at once against the simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/vcsim.h"
#include "vim/fault.h"
#include "vim/property_collector.h"
#include "vim/session.h"
#include "vim/view.h"

namespace vmwp::vim {
namespace {

// Each thread creates a view, reads the hosts through it and destroys it, for up to eight rounds,
// all on the one session.
TEST(VimConcurrencyTest, FourThreadsShareOneSession) {
  testsupport::VcsimOptions options;
  auto sim = testsupport::Vcsim::Start(options);
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  const runtime::Context ctx = runtime::Context::Background();
  auto session = Session::Connect(ctx, (*sim)->url(), TlsSettings{false, (*sim)->ca_file()});
  ASSERT_TRUE(session.ok()) << session.error().Text();
  const Session& s = **session;

  constexpr int kThreads = 4;
  constexpr int kRounds = 8;
  // Thread t writes only slot t of these two vectors, and they are not resized while threads run,
  // so no lock is needed. The main thread reads them after the joins.
  std::vector<std::string> failures(kThreads);
  std::vector<size_t> hosts(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds && failures[t].empty(); ++i) {
        auto view = CreateContainerView(ctx, s, s.content().rootFolder, {"HostSystem"}, true);
        if (!view.ok()) {
          failures[t] = view.error().Text();
          break;
        }
        auto result = RetrieveFromView(ctx, s, *view, "HostSystem", {"name", "summary"});
        if (!result.ok()) failures[t] = result.error().Text();
        if (result.ok()) hosts[t] = result->objects.size();
        // A failed retrieval still comes through here, so its round does not leave the view
        // behind.
        if (auto err = DestroyView(ctx, s, *view)) failures[t] = err.Text();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(hosts[t], hosts[0]);
  }
  // Without this, zero hosts in every thread would pass the equality checks.
  EXPECT_GT(hosts[0], 0u);
}

}  // namespace
}  // namespace vmwp::vim
