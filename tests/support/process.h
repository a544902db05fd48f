// A child process for tests that drive real programs (the simulator, govc,
// the plugin binary, the stand-ins): spawn with arguments and environment,
// capture its output, wait with a time-out, kill and reap it.
//
// Output is drained by a reader thread from the start, so a chatty child never
// blocks on a full pipe. A Process owns its child: destroying it kills the
// child (SIGKILL) and reaps it, so a failing test leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/error.h"

namespace vmwp::testsupport {

struct ProcessSpec {
  // argv[0] is the program: a path, or a name looked up in PATH.
  std::vector<std::string> argv;
  // Added to, or replacing, the test process's own environment.
  std::map<std::string, std::string> env;
  // When true the child's standard input is a pipe held open by the Process:
  // the child reads end-of-file after CloseStdin() or when the test process
  // dies (a child that exits on end-of-file then never outlives the test).
  // Otherwise standard input is /dev/null.
  bool stdin_pipe = false;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(): `code` is valid; else `signal` is
  int code = -1;
  int signal = 0;

  bool Success() const { return exited && code == 0; }
  // "exit status 3" or "signal 9".
  std::string ToString() const;
};

class Process {
 public:
  static runtime::Result<std::unique_ptr<Process>> Spawn(const ProcessSpec& spec);

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }

  // Everything captured so far.
  std::string Stdout() const;
  std::string Stderr() const;

  // Waits for a complete line on standard output for which `match` is true
  // and returns it (without the newline). Fails when `timeout` passes or when
  // the child closes its output first.
  runtime::Result<std::string> WaitForLine(const std::function<bool(std::string_view)>& match,
                                           std::chrono::milliseconds timeout);

  // Sends a signal unless the child has already been reaped.
  runtime::Error Signal(int sig);

  // Waits for the child to end and reaps it. On time-out the child is left
  // running and an error is returned. Once reaped, returns the same status
  // again. After a successful wait the output is complete unless a grandchild
  // still holds the pipes (then what arrived within `timeout`).
  runtime::Result<ExitStatus> Wait(std::chrono::milliseconds timeout);

  // SIGKILL and reap; returns the status (also when it had already ended).
  ExitStatus Kill();

  // Closes the write end of the standard-input pipe (see ProcessSpec).
  void CloseStdin();

 private:
  Process() = default;
  void ReadLoop();
  using Clock = std::chrono::steady_clock;
  bool TryReap();  // with mu_ held
  bool ReapBy(Clock::time_point deadline, std::unique_lock<std::mutex>& lock);
  void StopReader();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int stdin_fd_ = -1;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
  std::string err_;
  bool output_done_ = false;
  bool reaped_ = false;
  ExitStatus status_;
  std::thread reader_;
};

struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs a program to completion. A non-zero exit is not an error (look at
// `status`); failing to start or passing `timeout` is, and the child is then
// killed.
runtime::Result<RunResult> RunCommand(const ProcessSpec& spec, std::chrono::milliseconds timeout);

}  // namespace vmwp::testsupport
