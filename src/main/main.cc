#include "main/build_info.h"
#include "main/entry.h"

int main(int argc, char** argv) {
  using namespace vmwp::main;
  return Main(argc, argv, {kVersionText, kBuildTime, kBuildCommit});
}
