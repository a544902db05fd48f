/*
 * Runs the server on a second thread while the calling thread sleeps in sigwait. A stop signal
 * wakes the caller, which stops the server and joins the thread. BlockStopSignals must have run
 * earlier, since sigwait needs its signals blocked.
 */
#include "decipher_stub/serve_unix.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "netutil/socket_file.h"

namespace vmwp::tools {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ApplyServerTimeouts(httplib::Server& server) {
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_keep_alive_timeout(5);
  server.set_keep_alive_max_count(1000);
}

int ServeUnixUntilSignal(httplib::Server& server, const std::string& path,
                         const std::string& name) {
  if (auto err = netutil::RemoveStaleSocket(path)) {
    std::cerr << name << ": " << err.Text() << "\n";
    return 1;
  }
  server.set_address_family(AF_UNIX);
  // bind creates the socket file with the mode the umask allows, so the umask is narrowed before
  // it. It belongs to the whole process and is put back at once.
  mode_t old = ::umask(netutil::kPrivateSocketUmask);
  bool bound = server.bind_to_port(path.c_str(), 80);
  ::umask(old);
  if (!bound) {
    std::cerr << name << ": cannot listen on " << path << "\n";
    return 1;
  }
  std::cout << name << " listening on " << path << std::endl;

  std::atomic<bool> stopping{false};
  std::thread serving([&] {
    server.listen_after_bind();
    // A listener that ends on its own must still wake the waiter below.
    if (!stopping.load()) ::kill(::getpid(), SIGTERM);
  });
  sigset_t set = StopSignals();
  int sig = 0;
  sigwait(&set, &sig);
  // Set before stop(), so the listener's return counts as expected and the thread does not send a
  // second SIGTERM.
  stopping.store(true);
  server.stop();
  serving.join();
  netutil::RemoveStaleSocket(path);
  std::cout << name << " stopped" << std::endl;
  return 0;
}

}  // namespace vmwp::tools
