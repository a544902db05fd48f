#include <malloc.h>

#include <cstdlib>

#include "main/build_info.h"
#include "main/entry.h"

int main(int argc, char** argv) {
  using namespace vmwp::main;
  // glibc gives threads up to eight heaps per core and keeps what they
  // freed: with a task per host and kind, the process settled up to 10 MB
  // higher and rose and fell by 7 MB over half an hour. Two heaps keep it
  // level and lower at the same CPU. MALLOC_ARENA_MAX still decides when set.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 2);
  return Main(argc, argv, {kVersionText, kBuildTime, kBuildCommit});
}
