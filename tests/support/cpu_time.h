// CPU time (user + system) of processes, in seconds, for benchmarks that
// set one process's work beside another's.
#pragma once

#include <sys/types.h>

namespace vmwp::testsupport {

double SelfCpuSeconds();
// The children this process has waited for.
double ChildrenCpuSeconds();
// Any live process, read from /proc; 0 when it cannot be read.
double ProcessCpuSeconds(pid_t pid);

}  // namespace vmwp::testsupport
