// Channel hand-over costs between two threads: the price of one queue hop in
// the plugin's task pipelines.
#include <benchmark/benchmark.h>

#include <thread>

#include "runtime/chan.h"
#include "runtime/context.h"
#include "runtime/select.h"

namespace vmwp::runtime {
namespace {

// One round trip: a value goes to an echo thread and comes back.
void BM_PingPong(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  Chan<int> ping(capacity), pong(capacity);
  std::thread echo([&] {
    while (auto v = ping.Recv()) pong.Send(*v);
  });
  int i = 0;
  for (auto _ : state) {
    ping.Send(i++);
    benchmark::DoNotOptimize(pong.Recv());
  }
  ping.Close();
  echo.join();
}
BENCHMARK(BM_PingPong)->Arg(0)->Arg(1)->UseRealTime();

// The same round trip with a cancellable context on every operation, as the
// plugin's loops use them.
void BM_PingPongWithContext(benchmark::State& state) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Chan<int> ping, pong;
  std::thread echo([&, ctx = ctx] {
    while (auto v = ping.Recv(ctx)) pong.Send(*v, ctx);
  });
  int i = 0;
  for (auto _ : state) {
    ping.Send(i++, ctx);
    benchmark::DoNotOptimize(pong.Recv(ctx));
  }
  cancel();
  echo.join();
}
BENCHMARK(BM_PingPongWithContext)->UseRealTime();

// A select over a channel, a context and a timer, receiving from a buffered
// channel that always has a value: the cost of the select machinery itself.
void BM_SelectReady(benchmark::State& state) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Chan<int> ch(1);
  for (auto _ : state) {
    ch.TrySend(1);
    Select()
        .Recv(ch, [](std::optional<int> v) { benchmark::DoNotOptimize(v); })
        .Done(ctx, [] {})
        .After(std::chrono::seconds(1), [] {})
        .Wait();
  }
  cancel();
}
BENCHMARK(BM_SelectReady);

// Making and ending a child of a long-lived parent, as every request does.
void BM_ChildContext(benchmark::State& state) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  for (auto _ : state) {
    auto [child, cancel] = WithTimeout(parent, std::chrono::seconds(30));
    cancel();
  }
  cancel_parent();
}
BENCHMARK(BM_ChildContext);

}  // namespace
}  // namespace vmwp::runtime
