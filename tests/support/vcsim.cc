#include "support/vcsim.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/test_tls.h"

namespace vmwp::testsupport {
namespace {

namespace fs = std::filesystem;
using runtime::Error;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The first non-empty source wins: the given path, then the variable, then the build cache. A path
// that is not executable is an error and does not fall through to the next source, so a wrong
// setting is noticed; the message names the source through origin.
runtime::Result<std::string> FindBinary(const std::string& name, const char* env_name,
                                        const std::string& override) {
  std::string path = override;
  std::string origin = "given path";
  if (path.empty()) {
    path = Env(env_name);
    origin = env_name;
  }
  if (path.empty()) {
    std::string cache = Env("VMWP_CACHE");
    if (cache.empty()) cache = Env("HOME") + "/.cache/vmwp";
    path = cache + "/bin/" + name;
    origin = "build cache";
  }
  if (::access(path.c_str(), X_OK) != 0) {
    return Error::New(name + " not found at " + path + " (" + origin +
                      "): run scripts/build-vcsim.sh, or set " + env_name);
  }
  return path;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must lie inside the text: p%40ss becomes p@ss, while a stray % or a cut-off
    // %4 at the end is copied as it is.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct ParsedUrl {
  std::string url, username, password;
  int port = 0;
};

// vcsim's ready line: "export GOVC_URL=https://u:p@127.0.0.1:PORT/sdk GOVC_SIM_PID=N".
runtime::Result<ParsedUrl> ParseReadyLine(std::string_view line) {
  auto bad = [&] { return Error::New("unexpected ready line from vcsim: " + std::string(line)); };
  constexpr std::string_view kKey = "GOVC_URL=";
  auto at = line.find(kKey);
  if (at == std::string_view::npos) return bad();
  std::string_view url = line.substr(at + kKey.size());
  url = url.substr(0, url.find(' '));
  constexpr std::string_view kScheme = "https://";
  if (url.substr(0, kScheme.size()) != kScheme) return bad();
  std::string_view rest = url.substr(kScheme.size());
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  auto amp = authority.rfind('@');
  if (amp == std::string_view::npos) return bad();
  std::string_view userinfo = authority.substr(0, amp);
  std::string_view host = authority.substr(amp + 1);
  auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return bad();
  ParsedUrl p;
  p.url = std::string(url);
  // Split before decoding, so that an encoded colon (%3A) in the name is not taken for the
  // separator.
  auto sep = userinfo.find(':');
  p.username = PercentDecode(userinfo.substr(0, sep));
  if (sep != std::string_view::npos) p.password = PercentDecode(userinfo.substr(sep + 1));
  try {
    p.port = std::stoi(std::string(host.substr(colon + 1)));
  } catch (const std::exception&) {
    return bad();
  }
  return p;
}

}  // namespace

runtime::Result<std::string> FindVcsimBinary(const std::string& override) {
  return FindBinary("vcsim", "VMWP_VCSIM", override);
}

runtime::Result<std::string> FindGovcBinary(const std::string& override) {
  return FindBinary("govc", "VMWP_GOVC", override);
}

runtime::Result<std::unique_ptr<Vcsim>> Vcsim::Start(VcsimOptions options) {
  auto vcsim = FindVcsimBinary(options.vcsim_binary);
  if (!vcsim.ok()) return vcsim.error();
  auto govc = FindGovcBinary(options.govc_binary);
  if (!govc.ok()) return govc.error();
  auto tls = LoadTestTls();
  if (!tls.ok()) return tls.error();

  std::unique_ptr<Vcsim> sim(new Vcsim());
  sim->options_ = std::move(options);
  sim->vcsim_ = *vcsim;
  sim->govc_ = *govc;
  sim->ca_file_ = tls->ca_file;
  sim->cert_file_ = tls->cert_file;
  sim->key_file_ = tls->key_file;

  if (sim->scratch_.path().empty()) return Error::New("vcsim: cannot make a scratch folder");

  // Port 0 lets the system choose a free port; Launch learns it from the ready line.
  if (auto err = sim->Launch("127.0.0.1:0")) return err;
  return sim;
}

// The scratch folder goes after this, once the simulator has stopped.
Vcsim::~Vcsim() {
  Stop();
}

// The address, credentials and process_ are set only after the ready line has been parsed, so a
// failed launch keeps the old port and leaves no process_ behind, which lets Restart try again.
runtime::Error Vcsim::Launch(const std::string& listen) {
  // vcsim keeps datastore folders in TMPDIR and removes them only on a clean
  // exit; a private TMPDIR lets a killed simulator leave nothing in /tmp.
  std::error_code ec;
  fs::path tmp = scratch_.path() / "tmp";
  fs::remove_all(tmp, ec);
  fs::create_directories(tmp, ec);
  if (ec) return Error::New("vcsim: scratch folder " + tmp.string() + ": " + ec.message());

  ProcessSpec spec;
  spec.argv = {vcsim_,       "-l",       listen,     "-E",      "-",
               "-stdinexit", "-tlscert", cert_file_, "-tlskey", key_file_};
  if (options_.esx) spec.argv.push_back("-esx");
  if (!options_.username.empty() || !options_.password.empty()) {
    spec.argv.insert(spec.argv.end(),
                     {"-username", options_.username, "-password", options_.password});
  }
  spec.argv.insert(spec.argv.end(), options_.flags.begin(), options_.flags.end());
  spec.env["TMPDIR"] = tmp.string();
  // Works together with -stdinexit: the pipe reaches end-of-file when the test process dies, and
  // the simulator then exits by itself.
  spec.stdin_pipe = true;

  auto p = Process::Spawn(spec);
  if (!p.ok()) return runtime::Wrap(p.error(), "vcsim");
  // A simulator that builds or loads tens of thousands of VMs (the scale
  // benchmark) takes minutes: VMWP_VCSIM_READY_SECONDS waits longer.
  auto ready = options_.ready_timeout;
  // Can only lengthen the wait: with a ready_timeout of 30 s, 300 gives 300 s and 5 still gives 30
  // s. Text without a number becomes 0 in atoi and is ignored.
  if (const char* v = std::getenv("VMWP_VCSIM_READY_SECONDS"); v != nullptr && std::atoi(v) > 0) {
    ready = std::max<std::chrono::milliseconds>(ready, std::chrono::seconds(std::atoi(v)));
  }
  auto line = (*p)->WaitForLine(
      [](std::string_view l) { return l.find("GOVC_URL=") != std::string_view::npos; }, ready);
  if (!line.ok()) {
    (*p)->Kill();
    return Error::New("vcsim did not start: " + line.error().Text() +
                      "; stderr: " + (*p)->Stderr());
  }
  auto parsed = ParseReadyLine(*line);
  if (!parsed.ok()) {
    (*p)->Kill();
    return parsed.error();
  }
  process_ = std::move(p).value();
  url_ = parsed->url;
  username_ = parsed->username;
  password_ = parsed->password;
  port_ = parsed->port;
  return Error();
}

std::string Vcsim::sdk_url() const {
  return "https://" + host_port() + "/sdk";
}

std::string Vcsim::host_port() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// A result of -1 means not running; do not pass it on to kill(), where -1 addresses every process
// the caller may signal.
pid_t Vcsim::pid() const {
  return process_ ? process_->pid() : -1;
}

std::string Vcsim::Stderr() const {
  return process_ ? process_->Stderr() : "";
}

runtime::Error Vcsim::Signal(int sig) {
  if (!process_) return Error::New("vcsim is not running");
  return process_->Signal(sig);
}

// Does nothing when no simulator runs, so the destructor may follow an explicit Stop. The port is
// kept for Restart.
runtime::Error Vcsim::Stop() {
  if (!process_) return Error();
  // A clean exit first (vcsim then removes its folders); SIGCONT in case a
  // test left it stopped.
  process_->Signal(SIGTERM);
  // A stopped process leaves SIGTERM pending until it is continued; without this the Wait would
  // use up its ten seconds and end in Kill.
  process_->Signal(SIGCONT);
  if (!process_->Wait(std::chrono::seconds(10)).ok()) process_->Kill();
  process_.reset();
  std::error_code ec;
  fs::remove_all(scratch_.path() / "tmp", ec);
  return Error();
}

runtime::Error Vcsim::Restart() {
  const int port = port_;
  if (auto err = Stop()) return runtime::Wrap(err, "vcsim restart");
  // The old listener is closed once vcsim is reaped, and Go listens with
  // SO_REUSEADDR; a few retries only cover a port taken by someone else for
  // a moment.
  Error last;
  for (int attempt = 0; attempt < 5; ++attempt) {
    last = Launch("127.0.0.1:" + std::to_string(port));
    if (!last) return Error();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return runtime::Wrap(last, "vcsim restart on port " + std::to_string(port));
}

// A non-zero exit of govc comes back in the RunResult and not as an error, so callers must look at
// its status. The server certificate is verified against the test CA.
runtime::Result<RunResult> Vcsim::Govc(const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout) const {
  ProcessSpec spec;
  spec.argv.push_back(govc_);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env = {
      {"GOVC_URL", url_},
      {"GOVC_TLS_CA_CERTS", ca_file_},
      {"GOVC_INSECURE", "false"},
      // No session files shared between tests or with the developer's own.
      {"GOVC_PERSIST_SESSION", "false"},
      {"GOVMOMI_HOME", (scratch_.path() / "govmomi").string()},
  };
  return RunCommand(spec, timeout);
}

// Fills dir, whose old contents are deleted, with a saved inventory and gives the first hosts the
// listed addresses. The files come from the cache or from a simulator that runs only for this
// call.
runtime::Result<std::vector<SavedHost>> SaveInventoryWithHostAddresses(
    const std::string& dir, const std::vector<std::string>& addresses, const InventoryEdit& edit,
    const std::vector<std::string>& flags) {
  // VMWP_INVENTORY_CACHE=DIR keeps each unedited inventory saved there by its
  // flags and copies it from there next time: generating and saving tens of
  // thousands of VMs takes minutes (the scale benchmark).
  fs::path cached;
  // An edited inventory is neither stored nor looked up, because the key holds only the flags. The
  // flags -host and 4 give the key inventory_-host_4.
  if (const char* cache = std::getenv("VMWP_INVENTORY_CACHE"); cache && *cache && !edit) {
    std::string key = "inventory";
    for (const auto& f : flags) key += "_" + f;
    for (char& c : key) c = std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '-';
    cached = fs::path(cache) / key;
  }
  std::error_code cache_ec;
  // The .done marker is written last, so a copy that was cut short is not taken for a whole one.
  if (!cached.empty() && fs::exists(cached / ".done")) {
    fs::remove_all(dir, cache_ec);
    fs::copy(cached, dir, fs::copy_options::recursive, cache_ec);
    fs::remove(fs::path(dir) / ".done", cache_ec);
    if (cache_ec)
      return Error::New("copying the inventory from " + cached.string() + ": " +
                        cache_ec.message());
  } else {
    VcsimOptions sized;
    sized.flags = flags;
    auto plain = Vcsim::Start(sized);
    if (!plain.ok()) return plain.error();
    if (edit) {
      if (runtime::Error err = edit(**plain)) return runtime::Wrap(err, "editing the inventory");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    // Saving is linear in the objects: minutes at tens of thousands of VMs.
    auto saved = (*plain)->Govc({"object.save", "-d", dir}, std::chrono::minutes(30));
    if (!saved.ok()) return saved.error();
    if (!saved->status.Success()) {
      return runtime::Error::New("govc object.save: " + saved->status.ToString() + ": " +
                                 saved->err);
    }
    if (!cached.empty()) {
      fs::remove_all(cached, cache_ec);
      fs::create_directories(cached.parent_path(), cache_ec);
      fs::copy(dir, cached, fs::copy_options::recursive, cache_ec);
      // A cache that cannot be filled does not fail the call; it just gets no marker, and the next
      // run generates the inventory again.
      if (!cache_ec) std::ofstream(cached / ".done").flush();
    }
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find("-HostSystem-") != std::string::npos) {
      files.push_back(entry.path());
    }
  }
  // The directory iterator gives no fixed order; sorting makes the pairing of hosts with addresses
  // repeatable. The order is by text, so host-10 comes before host-9.
  std::sort(files.begin(), files.end());
  std::vector<SavedHost> hosts;
  for (std::size_t i = 0; i < files.size() && i < addresses.size(); ++i) {
    std::string text;
    {
      std::ifstream in(files[i]);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The first UUID of a saved host is its hardware.systemInfo.uuid.
    SavedHost host;
    host.address = addresses[i];
    const auto open = text.find("<uuid>");
    if (open != std::string::npos) {
      // Skips the six characters of the opening tag; the value runs up to the next angle bracket.
      // A host without the tag gets no uuid here.
      const auto from = open + 6;
      host.uuid = text.substr(from, text.find('<', from) - from);
    }
    const std::string was = "127.0.0.1";
    for (auto at = text.find(was); at != std::string::npos; at = text.find(was, at)) {
      text.replace(at, was.size(), host.address);
      at += host.address.size();
    }
    std::ofstream(files[i], std::ios::trunc) << text;
    hosts.push_back(std::move(host));
  }
  if (hosts.size() < std::min(files.size(), addresses.size()) || files.empty()) {
    return runtime::Error::New("no hosts in the saved inventory at " + dir);
  }
  return hosts;
}

std::map<std::string, int> TracedSoapCalls(const std::string& traceFile) {
  std::ifstream in(traceFile);
  std::map<std::string, int> calls;
  // A request's body is on the "Request: " line, or on the next one when an
  // XML declaration came first.
  bool request = false;
  for (std::string line; std::getline(in, line);) {
    const bool starts = line.rfind("Request: ", 0) == 0;
    // Only a request line, or the line right after one, is searched, so a body elsewhere in the
    // trace is not counted.
    const auto body = (starts || request) ? line.find("Body><") : std::string::npos;
    if (body == std::string::npos) {
      request = starts;
      continue;
    }
    // The searched text is six characters long, and the call's name is the run of letters after
    // it: a body that opens with Login and a space counts under Login, and PowerOnVM_Task counts
    // under PowerOnVM.
    const auto from = body + 6;
    auto end = from;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
    if (end > from) ++calls[line.substr(from, end - from)];
    request = false;
  }
  return calls;
}

int TotalCalls(const std::map<std::string, int>& calls) {
  int n = 0;
  for (const auto& [method, count] : calls) n += count;
  return n;
}

}  // namespace vmwp::testsupport
