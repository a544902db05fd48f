/*
 * Runs the request server inside the test process on a Unix socket in a temporary directory, and
 * checks what comes back both through the agent's client and as raw bytes. The fixture creates a
 * context, a log and an update queue; StartServer hands them to the server, so a test that wants
 * its own log or options must set them up before that call. Tests then end the server through the
 * context or a shutdown request, or leave that to TearDown, which also checks that no task is left
 * running. A last group of tests exhausts descriptors, connection places and time limits, and one
 * connects as another user.
 */
#include "server/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "agent/deadline_stream.h"
#include "agent/unix_client.h"
#include "json/record.h"
#include "logger/log_capture.h"
#include "logger/registry.h"
#include "netutil/socket_test_util.h"
#include "netutil/unix_dial.h"
#include "protocol/header_keys.h"
#include "runtime/task.h"
#include "server/line_limit.h"
#include "server/start.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vmwp::server {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Discards its lines; it is the fixture's default. Tests that read the log put a captured one in
// log_ before StartServer.
std::shared_ptr<logger::Log> QuietLog() {
  logger::Config c;
  c.Name = "server-test";
  c.Destination = logger::kDiscard;
  return logger::Update(c).log;
}

// Returns 0 when lstat fails, so comparing with 0 tells that a path is gone: an existing file has
// its type bits set. A symbolic link is reported as itself, not as its target.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Writes `raw` on a fresh connection and returns everything the server
// sends back until it closes.
std::string RawExchange(const std::string& socket, const std::string& raw,
                        milliseconds pause_after_write = milliseconds(0)) {
  // Failures come back as text instead of an answer, so the caller's check on the status line
  // fails and prints the reason.
  auto conn = netutil::DialUnix(socket, seconds(5));
  if (!conn.ok()) return "dial failed: " + conn.error().Text();
  // The deadline is one point in time, set before the write, so the pause counts against the same
  // ten seconds.
  agent::DeadlineStream stream(std::move(conn).value(),
                               agent::DeadlineStream::Clock::now() + seconds(10));
  if (auto err = stream.Write(raw)) return "write failed: " + err.Text();
  std::this_thread::sleep_for(pause_after_write);
  std::string out;
  char buf[4096];
  for (;;) {
    auto got = stream.Read(buf, sizeof buf);
    // An error and the end of the stream both end the loop with what has arrived so far, so a
    // partial answer still reaches the caller's check.
    if (!got.ok() || *got == 0) return out;
    out.append(buf, *got);
  }
}

// One record describes the JSON form for both directions: SendJSON writes the body from it and the
// test's handler parses the body back with it.
struct Payload {
  std::string name;
  static const json::Record<Payload>& JsonRecord() {
    static const json::Record<Payload> r(json::Field("name", &Payload::name));
    return r;
  }
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = dir_.Child("plugin.sock");
    auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
    ctx_ = ctx;
    cancel_ = cancel;
  }

  // Start only after log_ and the options are final, as the server receives them here. The client
  // is made once the server is up.
  void StartServer(ServerOptions options = {}) {
    auto cfg = std::make_shared<config::Config>();
    cfg->PluginPath.Action = "/vmware/action";
    // The update queue's wait leaves a reader thread ample time to get there.
    Collaborators c{cfg, socket_, {ctx_, cancel_, updates_, seconds(2), log_, {}}};
    auto srv = Start(c, options);
    ASSERT_TRUE(srv.ok()) << srv.error().Text();
    server_ = std::move(srv).value();
    auto client = agent::NewClient(socket_);
    ASSERT_TRUE(client.ok());
    client_ = *client;
  }

  // A failed send is recorded as a test failure and yields an empty Response, so the test goes on
  // to its other checks. The error text is read only on failure, because gtest evaluates a
  // streamed message only then.
  protocol::Response Post(const std::string& path, const std::string& body = "",
                          const std::string& txid = "tx-1") {
    auto got = client_->Send(txid, path, body);
    EXPECT_TRUE(got.ok()) << got.error().Text();
    return got.ok() ? *got : protocol::Response{};
  }

  // The context ends first so that the server's tasks can finish, then the server goes, and only
  // then are the tasks counted. Waiting here pins a leftover task on the test that started it.
  void TearDown() override {
    cancel_();
    server_.reset();
    EXPECT_TRUE(runtime::WaitTasksFor(seconds(5))) << "a server task outlived the server";
  }

  testsupport::TempDir dir_;
  std::string socket_;
  runtime::Context ctx_;
  runtime::CancelFunc cancel_;
  // With no buffer, a value passes only when a reader takes it, which is what lets a test tell a
  // request with a reader from one without.
  runtime::Chan<bool> updates_{std::size_t{0}};
  std::unique_ptr<Server> server_;
  std::shared_ptr<agent::Client> client_;
  std::shared_ptr<logger::Log> log_ = QuietLog();
};

TEST_F(ServerTest, RoutesByTheConfiguredPaths) {
  StartServer();
  struct Case {
    std::string path;
    int status;
    std::string error_code;
  };
  // 501 marks a path the server knows but has no handler for, 404 one it does not know. The query
  // of the hosts case must not show up in the error text.
  const Case cases[] = {
      {"/vmware/metrics/performance", 501, "path /vmware/metrics/performance is not served yet"},
      {"/vmware/action", 501, "path /vmware/action is not served yet"},
      {"/vmware/hosts?since=1", 501, "path /vmware/hosts is not served yet"},
      {"/vmware/unknown", 404, "no handler for path /vmware/unknown"},
      {"/", 404, "no handler for path /"},
  };
  for (const auto& c : cases) {
    // Each request has an id of its own, so an id left over from an earlier case would not match.
    protocol::Response r = Post(c.path, "", "tx-" + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.headers.GetKeyValue(protocol::kPluginErrorCode), c.error_code) << c.path;
    EXPECT_EQ(r.headers.GetKeyValue("Content-Type"), "text/plain") << c.path;
    EXPECT_EQ(r.transaction_id, "tx-" + c.path) << "the request id comes back";
  }
}

TEST_F(ServerTest, HostsUpdatePutsOneValueOnTheQueue) {
  StartServer();
  std::optional<bool> got;
  // The reader must run beside the request, since the queue holds nothing by itself. Its 30 second
  // bound lets the join return even if no value comes.
  std::thread reader([&] {
    auto [bounded, cancel] = runtime::WithTimeout(ctx_, seconds(30));
    got = updates_.Recv(bounded);
    cancel();
  });
  protocol::Response r = Post("/vmware/hostsUpdate");
  // Join before looking at got: it is a plain variable written by the reader thread.
  reader.join();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(got, std::optional<bool>(true));

  // Nobody reading: the request is not held, it is turned away.
  r = Post("/vmware/hostsUpdate");
  // The answer comes after the two second queue wait set in StartServer has run out.
  EXPECT_EQ(r.status, 503);
  EXPECT_FALSE(updates_.TryRecv().has_value()) << "no value left behind";
}

TEST_F(ServerTest, ShutdownEndsTheContextAndTheServer) {
  StartServer();
  protocol::Response r = Post("/vmware/shutdown");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(ctx_.WaitFor(seconds(5)));
  server_->Wait();
  EXPECT_EQ(ModeOf(socket_), 0u) << "the socket file goes with the server";
  auto again = client_->Send("tx", "/vmware/hostsUpdate", "");
  EXPECT_FALSE(again.ok());
}

TEST_F(ServerTest, RegisteredHandlersReplaceTheDefaults) {
  StartServer();
  // Handle returns an error that tests true when registration failed, hence ASSERT_FALSE for
  // success and EXPECT_TRUE for the empty path below.
  ASSERT_FALSE(server_->Handle("/vmware/action", [](const protocol::Request& req) {
    protocol::ResponseResult out;
    Payload p;
    if (auto err = json::Unmarshal(req.body.value_or(""), p)) {
      out.response.status = 400;
      out.error = err;
      return out;
    }
    out.response.status = 200;
    // Joins body, content type, matched route and the last value of parameter a, so one string
    // shows everything the handler was given.
    out.response.body = p.name + "|" + req.headers.GetKeyValue("Content-Type") + "|" +
                        (req.route ? req.route->path : "") + "|" +
                        (req.params.count("a") ? req.params.at("a").back() : "");
    return out;
  }));
  ASSERT_FALSE(
      server_->Handle("/vmware/throws", [](const protocol::Request&) -> protocol::ResponseResult {
        throw std::runtime_error("boom");
      }));
  EXPECT_TRUE(
      server_->Handle("", [](const protocol::Request&) { return protocol::ResponseResult{}; }));

  // The query is decoded before the handler sees it: %2B becomes a plus sign and the bare plus a
  // space, so x%2By+z arrives as "x+y z".
  auto ok = client_->SendJSON("tx", "/vmware/action?a=x%2By+z", Payload{"vm-1"});
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "vm-1|application/json|/vmware/action|x+y z");

  protocol::Response bad = Post("/vmware/action", "{not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.headers.GetKeyValue(protocol::kPluginErrorCode).starts_with("json: "));

  // An exception must stay within its request: it becomes a 500 with the exception's text in the
  // error header.
  protocol::Response thrown = Post("/vmware/throws");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.headers.GetKeyValue(protocol::kPluginErrorCode), "handler failed: boom");
}

TEST_F(ServerTest, MalformedOrOversizedRequestsAreRefused) {
  ServerOptions options;
  options.limits.max_body_bytes = 1000;
  // Room for a loaded machine to build the 3 MB request below, short enough
  // for the head that never finishes.
  options.read_timeout = seconds(2);
  StartServer(options);
  const std::string chunked = "POST /vmware/action HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name, raw, status_line;
  };
  // The sizes sit just past the limit of 1000: 1001 declared, and a chunk of hex 3e9, which is
  // 3*256 + 14*16 + 9 = 1001. The declared case sends no body at all, so the header alone must
  // bring the 413. The last two cases stop early on an open connection and get their 400 once the
  // two second read timeout ends, well within RawExchange's ten.
  const Case cases[] = {
      {"not HTTP", "GARBAGE\r\n\r\n", "HTTP/1.1 400 "},
      {"bad length", "POST /x HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", "HTTP/1.1 400 "},
      {"two framings",
       "POST /x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
      {"other encoding", "POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501 "},
      {"HTTP/2", "POST /x HTTP/2\r\n\r\n", "HTTP/1.1 400 "},
      {"relative target", "POST x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"header line without colon", "POST /x HTTP/1.1\r\nNoColon\r\n\r\n", "HTTP/1.1 400 "},
      {"huge head", "POST /x HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 400 "},
      {"declared body too large", "POST /x HTTP/1.1\r\nContent-Length: 1001\r\n\r\n",
       "HTTP/1.1 413 "},
      {"chunked body too large", chunked + "3e9\r\n" + std::string(1001, 'a') + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 "},
      {"body cut short", "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "HTTP/1.1 400 "},
      {"head never finishes", "POST /x HTTP/1.1\r\nX-A: b\r\n", "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    std::string got = RawExchange(socket_, c.raw);
    EXPECT_TRUE(got.starts_with(c.status_line)) << c.name << ": " << got.substr(0, 200);
    EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << c.name;
  }

  // A client that sends its whole over-long body first still reads the answer.
  auto big = client_->Send("tx", "/vmware/action", std::string(3 * 1024 * 1024, 'x'));
  ASSERT_TRUE(big.ok()) << big.error().Text();
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(big->headers.GetKeyValue(protocol::kPluginErrorCode),
            "request body larger than 1000 bytes");
}

TEST_F(ServerTest, ChunkedBodiesAndExpectContinue) {
  StartServer();
  ASSERT_FALSE(server_->Handle("/echo", [](const protocol::Request& req) {
    protocol::ResponseResult out;
    out.response.status = 200;
    out.response.body = req.body;
    return out;
  }));
  // The chunks of 3 and 2 bytes come back as one body of length 5. The interim 100 answer must
  // come before the final one, even though this client sends the body without waiting for it.
  std::string got = RawExchange(socket_,
                                "POST /echo HTTP/1.1\r\nHost: \r\nTransfer-Encoding: chunked\r\n"
                                "Expect: 100-continue\r\nX-Request-Id: tx-c\r\n\r\n"
                                "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << got;
  EXPECT_NE(got.find("\r\nX-Request-Id: tx-c\r\n"), std::string::npos) << got;
  EXPECT_TRUE(got.ends_with("\r\nContent-Length: 5\r\nConnection: close\r\n\r\nabcde")) << got;
}

TEST_F(ServerTest, SocketIsPrivateAndAStaleOneIsReplaced) {
  { auto stale = netutil::testing::Listen(socket_, 1); }
  // The listener above is closed at the end of its block but leaves its file behind; without that
  // file the start below would replace nothing.
  ASSERT_TRUE(S_ISSOCK(ModeOf(socket_)));
  StartServer();
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  EXPECT_EQ(ModeOf(socket_) & 07777, 0600u);
  EXPECT_EQ(Post("/vmware/unknown").status, 404);

  const std::string file = dir_.Child("file");
  std::ofstream(file) << "keep me";
  // Only a socket may be replaced: an ordinary file at the path makes Listen fail, and its content
  // must survive.
  auto refused = Server::Listen(ctx_, file, QuietLog());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().Text().find("is not a socket"), std::string::npos);
  std::string kept;
  std::getline(std::ifstream(file), kept);
  EXPECT_EQ(kept, "keep me");
}

TEST_F(ServerTest, TheContextEndingStopsTheServer) {
  StartServer();
  EXPECT_EQ(Post("/vmware/unknown").status, 404);
  cancel_();
  server_->Wait();
  EXPECT_EQ(ModeOf(socket_), 0u);
  EXPECT_TRUE(runtime::WaitTasksFor(seconds(5)));
  EXPECT_EQ(runtime::RunningTasks(), 0u);
}

// Out of descriptors, a waiting connection cannot be taken: the server says
// so once, waits instead of spinning on it, and answers it once descriptors
// are free again.
TEST_F(ServerTest, OutOfDescriptorsTheConnectionWaitsItsTurn) {
  logger::testing::CapturedLog captured = logger::testing::CaptureLog("server-test-fds");
  log_ = captured.log;
  StartServer();
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  // Fill the table up to a lowered limit, then free one slot for the client.
  rlimit low = was;
  // The cap keeps the filling loop short where the limit is large. Only the soft limit changes, so
  // it can be raised back without privileges.
  low.rlim_cur = std::min<rlim_t>(was.rlim_cur, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<int> hog;
  if (base >= 0) hog.push_back(base);
  // Duplicates the descriptor until the kernel refuses, which leaves no free slot below the limit.
  // errno is saved right after, before another call can overwrite it.
  for (int fd; base >= 0 && (fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0)) >= 0;) hog.push_back(fd);
  const int dupErrno = errno;
  if (!hog.empty()) {
    ::close(hog.back());
    hog.pop_back();
  }
  // Takes the one slot just freed, so the server has none left for its side of the connection.
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
  // The kernel completes a Unix connect once the connection is queued on the listener, so this
  // succeeds, and the write too, before the server accepts.
  const bool connected =
      client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string request = "POST /vmware/unknown HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
  const bool sent = connected && ::write(client, request.data(), request.size()) ==
                                     static_cast<ssize_t>(request.size());
  const std::string warning = "request server: cannot accept a connection: Too many open files";
  const bool warned = testsupport::Eventually([&] { return captured.Has(warning); });
  std::this_thread::sleep_for(milliseconds(500));  // several retries' time
  const int warnings = captured.Count(warning);
  // Descriptors and limit are restored before the first ASSERT on the outcome, because a failing
  // ASSERT leaves the test and the whole process would stay starved.
  for (int fd : hog) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  ASSERT_EQ(dupErrno, EMFILE);
  ASSERT_TRUE(connected) << std::strerror(errno);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(warned) << captured.Text();
  EXPECT_EQ(warnings, 1) << "said once, not at every retry";

  // The stream owns the client descriptor from here on and closes it.
  agent::DeadlineStream stream(netutil::UniqueFd(client),
                               agent::DeadlineStream::Clock::now() + seconds(10));
  char buf[256];
  auto got = stream.Read(buf, sizeof buf);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(std::string(buf, *got).rfind("HTTP/1.1 404", 0), 0u) << std::string(buf, *got);
  EXPECT_TRUE(testsupport::Eventually(
      [&] { return captured.Has("request server: accepting connections again"); }));
}

// Slow clients that hold every place and trickle their heads: the agent
// core's own requests still get answers, each of them, and the refusals fill
// no log.
TEST_F(ServerTest, SlowClientsCannotStarveAPromptOne) {
  logger::testing::CapturedLog captured = logger::testing::CaptureLog("server-test-slow");
  log_ = captured.log;
  ServerOptions options;
  options.max_connections = 4;
  // Longer than the test, so that only making room frees a place.
  options.head_timeout = seconds(60);
  options.read_timeout = seconds(60);
  StartServer(options);
  // Keeps the client ends open for the whole test, so that a place becomes free only when the
  // server closes a connection.
  std::vector<netutil::UniqueFd> slow;
  auto open_slow = [&] {
    auto conn = netutil::DialUnix(socket_, seconds(5));
    ASSERT_TRUE(conn.ok()) << conn.error().Text();
    // One byte starts a head that never ends.
    ASSERT_EQ(::write(conn->get(), "P", 1), 1);
    slow.push_back(std::move(conn).value());
  };
  int answered = 0;
  // Each round opens ten slow connections against four places, so the prompt request always meets
  // a full server.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 10; ++i) open_slow();
    std::string got = RawExchange(socket_, "POST /vmware/unknown HTTP/1.1\r\n\r\n");
    if (got.starts_with("HTTP/1.1 404 ")) ++answered;
  }
  EXPECT_EQ(answered, 5) << captured.Text();
  const std::string made_room = "request server: all 4 places taken; closed the connection that";
  // Many connections are closed over the five rounds, yet one line is logged; the count of WARN
  // below shows that no other warning took its place.
  EXPECT_EQ(captured.Count(made_room), 1) << "one line per interval: " << captured.Text();
  EXPECT_EQ(captured.Count("WARN"), 1) << captured.Text();
}

TEST_F(ServerTest, AHeadHasATimeLimitOfItsOwn) {
  ServerOptions options;
  options.head_timeout = milliseconds(200);
  options.read_timeout = seconds(60);
  StartServer(options);
  const auto start = std::chrono::steady_clock::now();
  std::string got = RawExchange(socket_, "POST /vmware/unknown HTTP/1.1\r\nX-A: b\r\n");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 400 ")) << got;
  // Thirty seconds lies far above the 200 ms head limit and below the 60 second request limit, so
  // a slow machine passes and the wrong limit does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(30))
      << "closed by the head's limit, not the request's";
  // A body may take longer than the head.
  auto conn = netutil::DialUnix(socket_, seconds(5));
  ASSERT_TRUE(conn.ok());
  agent::DeadlineStream stream(std::move(conn).value(),
                               agent::DeadlineStream::Clock::now() + seconds(10));
  ASSERT_FALSE(stream.Write("POST /vmware/unknown HTTP/1.1\r\nContent-Length: 2\r\n\r\na"));
  // Three times the head limit passes between the two body bytes; the head was complete, so only
  // the longer read limit applies.
  std::this_thread::sleep_for(milliseconds(600));
  ASSERT_FALSE(stream.Write("b"));
  char buf[256];
  auto read = stream.Read(buf, sizeof buf);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_TRUE(std::string(buf, *read).starts_with("HTTP/1.1 404 ")) << std::string(buf, *read);
}

TEST(LineLimitTest, OneLinePerIntervalWithTheCountLeftOut) {
  LineLimit limit(seconds(10));
  const LineLimit::Clock::time_point t0{};
  struct Step {
    int at_ms;
    bool allowed;
    uint64_t skipped;
  };
  // With a ten second interval, the lines at 1 and 9999 ms are held back and the one at 10000 is
  // allowed with a count of 2, so the interval's end is inclusive. The count then starts over:
  // only the line at 15000 is reported at 30000.
  const Step steps[] = {
      {0, true, 0},      {1, false, 0},    {9999, false, 0},  {10000, true, 2},
      {15000, false, 0}, {30000, true, 1}, {30001, false, 0},
  };
  for (const Step& s : steps) {
    // Starts at a value no step expects, so an allowed call must write the count even when it is
    // 0.
    uint64_t skipped = 99;
    EXPECT_EQ(limit.Allow(t0 + milliseconds(s.at_ms), &skipped), s.allowed) << s.at_ms;
    if (s.allowed) {
      EXPECT_EQ(skipped, s.skipped) << s.at_ms;
    }
  }
}

TEST_F(ServerTest, ConnectionsFromOtherUsersAreClosedUnanswered) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "forks a client; not under ThreadSanitizer";
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  // The other user must be able to pass through the directory to reach the socket.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  StartServer();
  // Open the file itself so that only the credential check stands in the way.
  ASSERT_EQ(::chmod(socket_.c_str(), 0666), 0);
  // The address is built before the fork, since the child may only make system calls.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
  // The child gives up its group before its user, because without root it could no longer change
  // the group. It reports through its exit status, as it cannot use gtest's checks.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    const char req[] = "POST /vmware/unknown HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    // The server may already have closed the connection; without MSG_NOSIGNAL the send could kill
    // the child with SIGPIPE, and WIFEXITED would fail.
    [[maybe_unused]] ssize_t put = ::send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
    char buf[64];
    // End of stream and a reset both count as unanswered; only received bytes make the child exit
    // with 1.
    ssize_t got = ::read(fd, buf, sizeof buf);
    ::_exit(got > 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 2: setuid failed; 3: could not connect";
  EXPECT_EQ(Post("/vmware/unknown").status, 404) << "our own user is still served";
}

}  // namespace
}  // namespace vmwp::server
