/*
 * Starts a child process for a test, collects its output and waits for its end with a time limit.
 * Spawn sets up the pipes and a reader thread, whose ReadLoop appends to two strings that other
 * methods read under mu_, with cv_ telling waiters of new output. The child is reaped by polling
 * in TryReap, which ReapBy repeats for Wait and Kill. The destructor kills the child first and
 * then stops the reader. RunCommand puts these steps together for a program that is expected to
 * end by itself.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vmwp::testsupport {
namespace {

using runtime::Error;
using std::chrono::milliseconds;
// Takes the error number as an argument because posix_spawnp returns it and need not set errno.
Error Errno(std::string_view what, int err) {
  return Error::New(std::string(what) + ": " + std::strerror(err));
}

// Resetting to -1 makes a second call harmless, which close_all and the destructor rely on.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus Decode(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

// The parent's environment with the spec's entries laid over it.
std::vector<std::string> Environment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    // emplace keeps the first entry if a name occurs twice; the assignment below does replace, so
    // the spec wins.
    merged.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  for (const auto& [k, v] : overrides) merged[k] = v;
  std::vector<std::string> out;
  out.reserve(merged.size());
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn is
// done. The null at the end marks where the list stops.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Owns the spawn attribute objects so every exit path destroys them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::string ExitStatus::ToString() const {
  if (exited) return "exit status " + std::to_string(code);
  return "signal " + std::to_string(signal);
}

runtime::Result<std::unique_ptr<Process>> Process::Spawn(const ProcessSpec& spec) {
  if (spec.argv.empty()) return Error::New("spawn: no program given");
  const std::string& program = spec.argv[0];

  // All pipe ends are close-on-exec; the file actions below dup the child's
  // ends onto 0-2, which clears the flag on those copies only. That keeps the
  // stdin pipe of one child out of every other child spawned meanwhile.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1}, wake[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out, err, in, wake}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(wake, O_CLOEXEC) != 0 || (spec.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return Errno("spawn " + program + ": pipe", e);
  }

  SpawnSetup setup;
  if (spec.stdin_pipe) {
    posix_spawn_file_actions_adddup2(&setup.actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err[1], 2);
  // The test runner may block or ignore signals; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = spec.argv;
  std::vector<std::string> env = Environment(spec.env);
  auto argv = Pointers(args);
  auto envp = Pointers(env);

  pid_t pid = -1;
  int rc =
      ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) {
    close_all();
    return Errno("spawn " + program, rc);
  }

  std::unique_ptr<Process> p(new Process());
  p->pid_ = pid;
  p->stdout_fd_ = out[0];
  p->stderr_fd_ = err[0];
  p->stdin_fd_ = in[1];
  p->wake_read_fd_ = wake[0];
  p->wake_write_fd_ = wake[1];
  // These ends now belong to the object; with -1 in their place close_all leaves them alone. The
  // parent must close the child's output ends, or the reader would never see end of file.
  out[0] = err[0] = in[1] = wake[0] = wake[1] = -1;
  close_all();  // the child's ends
  // The thread keeps a plain pointer, which stays valid when the unique_ptr is moved; the
  // destructor joins the thread before the object goes.
  p->reader_ = std::thread([raw = p.get()] { raw->ReadLoop(); });
  return p;
}

// The reader is stopped before the wake pipe is closed, since it polls one end and StopReader
// writes to the other.
Process::~Process() {
  Kill();
  StopReader();
  CloseFd(stdin_fd_);
  CloseFd(wake_read_fd_);
  CloseFd(wake_write_fd_);
}

void Process::ReadLoop() {
  int fds[2] = {stdout_fd_, stderr_fd_};
  std::string* sinks[2] = {&out_, &err_};
  char buf[16384];
  while (fds[0] >= 0 || fds[1] >= 0) {
    // poll skips negative descriptors, so after one stream has ended and been set to -1 the other
    // is still read.
    pollfd pfd[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    if (::poll(pfd, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Ends the loop even if a grandchild still holds the output pipes open, where end of file
    // might not come for a long time.
    if (pfd[2].revents != 0) break;
    for (int i = 0; i < 2; ++i) {
      if (pfd[i].revents == 0) continue;
      ssize_t n = ::read(fds[i], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        CloseFd(fds[i]);
        continue;
      }
      std::lock_guard lock(mu_);
      sinks[i]->append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
  }
  CloseFd(fds[0]);
  CloseFd(fds[1]);
  std::lock_guard lock(mu_);
  // Set on each way out of the loop, so neither WaitForLine nor Wait goes on waiting for output
  // that will not come.
  output_done_ = true;
  cv_.notify_all();
}

void Process::StopReader() {
  if (!reader_.joinable()) return;
  char c = 0;
  // A full wake pipe means a wake-up is already pending.
  [[maybe_unused]] ssize_t n = ::write(wake_write_fd_, &c, 1);
  reader_.join();
}

std::string Process::Stdout() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string Process::Stderr() const {
  std::lock_guard lock(mu_);
  return err_;
}

runtime::Result<std::string> Process::WaitForLine(
    const std::function<bool(std::string_view)>& match, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  size_t scanned = 0;  // complete lines before this offset did not match
  std::unique_lock lock(mu_);
  while (true) {
    // If out_ holds the lines "a" and "ready" and the second is wanted, the first try moves
    // scanned from 0 to 2 and the next one returns. Text without a newline yet is looked at again
    // when more arrives.
    for (size_t nl; (nl = out_.find('\n', scanned)) != std::string::npos; scanned = nl + 1) {
      std::string_view line(out_.data() + scanned, nl - scanned);
      if (match(line)) return std::string(line);
    }
    if (output_done_) return Error::New("output closed before the expected line");
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
      return Error::New("no expected line within " + std::to_string(timeout.count()) + " ms");
    }
  }
}

// Called with mu_ held. Once waitpid has returned the child, its pid may be reused, so reaped_
// keeps this and the kill calls from touching it again.
bool Process::TryReap() {
  if (reaped_) return true;
  int raw = 0;
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = Decode(raw);
  } else if (r < 0 && errno == ECHILD) {
    // Reaped elsewhere (a SIGCHLD handler with SA_NOCLDWAIT): nothing to wait for.
    reaped_ = true;
  }
  return reaped_;
}

Error Process::Signal(int sig) {
  std::lock_guard lock(mu_);
  if (reaped_) return Error::New("process " + std::to_string(pid_) + " has already ended");
  if (::kill(pid_, sig) != 0) return Errno("kill " + std::to_string(pid_), errno);
  return Error();
}

bool Process::ReapBy(Clock::time_point deadline, std::unique_lock<std::mutex>& lock) {
  // Doubles from 1 to 2, 4 and 8 ms, then stays at 10. The lock is released during each pause so
  // that the reader can go on storing output.
  auto pause = milliseconds(1);
  while (!TryReap()) {
    if (Clock::now() >= deadline) return false;
    // A child's end is not a condition this object is told about; poll it,
    // backing off to a few milliseconds.
    lock.unlock();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(10));
    lock.lock();
  }
  return true;
}

runtime::Result<ExitStatus> Process::Wait(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mu_);
  if (!ReapBy(deadline, lock)) {
    return Error::New("process " + std::to_string(pid_) + " still running after " +
                      std::to_string(timeout.count()) + " ms");
  }
  // Let the reader take what the child wrote last.
  cv_.wait_until(lock, deadline, [this] { return output_done_; });
  // The exit status is returned even if the output is not complete by the deadline, for instance
  // when a grandchild keeps a pipe open.
  return status_;
}

ExitStatus Process::Kill() {
  std::unique_lock lock(mu_);
  if (!reaped_) ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught; the wait only covers the kernel's clean-up.
  ReapBy(Clock::now() + std::chrono::seconds(30), lock);
  return status_;
}

void Process::CloseStdin() {
  std::lock_guard lock(mu_);
  CloseFd(stdin_fd_);
}

runtime::Result<RunResult> RunCommand(const ProcessSpec& spec, milliseconds timeout) {
  auto p = Process::Spawn(spec);
  if (!p.ok()) return p.error();
  auto st = (*p)->Wait(timeout);
  if (!st.ok()) {
    (*p)->Kill();
    // The output so far goes into the error text, as the caller gets no RunResult in this case.
    return runtime::Wrap(
        Error::New(st.error().Text() + "; output so far: " + (*p)->Stdout() + (*p)->Stderr()),
        "run " + spec.argv[0]);
  }
  return RunResult{*st, (*p)->Stdout(), (*p)->Stderr()};
}

}  // namespace vmwp::testsupport
