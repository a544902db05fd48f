#include "main/entry.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <tuple>

#include "app/bootstrap.h"
#include "check/command.h"
#include "clar/channels.h"
#include "clar/service_init.h"
#include "config/load.h"
#include "main/log_path.h"
#include "main/process_end.h"
#include "runtime/signals.h"
#include "util/cancel_handler.h"
#include "utils/transaction_id.h"
#include "v17/app/frame.h"
#include "v17/app/metadata.h"
#include "vmware/metrics.h"
#include "vmware/tls_config.h"

namespace vmwp::main {
namespace {

constexpr const char* kStartupTxID = "vmware-plugin";
constexpr const char* kServiceName = "VMWARE-PLUGIN";
constexpr const char* kDefaultLogName = "vmware_agent_plugin.log";
constexpr const char* kCheckCommand = "check";

// Empty until Main assigns it, so both logger set-ups have to come after that assignment.
std::string& LogPathValue() {
  static std::string path;
  return path;
}

// Ends on a stop signal that comes before the plugin's own stop contexts
// exist (while the log and the configuration are set up): such a signal
// stops the plugin too, instead of killing it with the signal's default
// action. A subscription like theirs, so the first signal ends them all.
runtime::Context& EarlyStop() {
  static runtime::Context ctx;
  return ctx;
}

// When the tasks must have ended: set when the plugin stops or fails to
// start, unset while it runs (or when it never started a task).
std::optional<std::chrono::steady_clock::time_point>& EndDeadline() {
  static std::optional<std::chrono::steady_clock::time_point> deadline;
  return deadline;
}

// From now on the plugin is on its way out: what runs under the process's
// own context ends, and the tasks have kStopGrace to end. Sessions are left
// to expire on their servers: nothing logs out but an endpoint's Close.
void BeginEnd() {
  if (!EndDeadline()) EndDeadline() = std::chrono::steady_clock::now() + kStopGrace;
  runtime::EndProcessContext();
}

[[noreturn]] void End(int status) {
  BeginEnd();
  EndProcess(status, *EndDeadline(), *logger::Get());
}

std::vector<std::string>& ProcessArgs() {
  static std::vector<std::string> args;
  return args;
}

// Fatal start-up problems also go to standard error: the log may be the very
// thing that could not be set up.
void FatalToStderr(const std::string& line) {
  std::cerr << line << std::endl;
}

runtime::Error RunFrameOnProcessArgs() {
  auto [meta, metaErr] = v17::app::GetMetadata();
  (void)metaErr;  // A broken version text still lets the plugin run.
  v17::app::FrameInfo info{
      meta.StringFileInfo.Filename,
      meta.StringFileInfo.ProductVersion,
      json::FormatRFC3339(meta.CompiledOn),
      meta.StringFileInfo.Copyright,
      meta.StringFileInfo.Description,
      meta.StringFileInfo.ProductName,
      {{kCheckCommand, "Check a configuration: check [--strict] [--hosts FILE] [CONFIG]"}}};
  v17::app::FrameIO io{
      &std::cout,
      [&](std::ostream& out) { return v17::app::WriteVersion(out, v17::app::CreateVersion(meta)); },
      [] {
        std::cout.flush();
        std::fclose(stdout);
      }};
  return v17::app::RunFrame(info, io, RunPlugin, ProcessArgs());
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments a;
  std::string* slots[] = {&a.configFile, &a.logFile, &a.coreToPlugin, &a.pluginToCore,
                          &a.loggerChannel};
  // Slots without an argument keep their defaults: {"plugin", "a.json"} changes configFile only.
  // Arguments beyond the fifth positional one are ignored.
  for (size_t i = 0; i < std::size(slots); ++i) {
    if (i + 1 < args.size()) *slots[i] = args[i + 1];
  }
  return a;
}

std::string SettleLogFilePath(const std::vector<std::string>& args, const std::string& exeDir) {
  // "at least two arguments" counts the positional ones, after the program.
  if (args.size() >= 3) return args[2];
  return (std::filesystem::path(DefaultLogDirectory(exeDir)) / kDefaultLogName).string();
}

const std::string& LogFilePath() {
  return LogPathValue();
}

logger::LogResult createLogger() {
  logger::Config c;
  c.ServiceName = kServiceName;
  c.Destination = logger::kFile;
  c.FileName = LogFilePath();
  c.LogLevel = logger::kInfo;
  c.MaxSize = 50;
  c.MaxAge = 0;
  c.MaxBackups = 1;
  return logger::Create(c);
}

// Level, size limit and backup count come from the configuration; the path stays the one the first
// logger was given.
logger::LogResult updateLogger(const config::Config& cfg) {
  logger::Config c;
  c.LogLevel = cfg.LogLevel;
  c.MaxSize = static_cast<int>(cfg.LogMaxFileSize);
  c.MaxBackups = static_cast<int>(cfg.LogKeepOldFiles);
  c.MaxAge = 0;
  c.ServiceName = kServiceName;
  c.Destination = logger::kFile;
  c.FileName = LogFilePath();
  return logger::Update(c);
}

runtime::Error RunPlugin(const std::vector<std::string>& /*ignored*/) {
  std::shared_ptr<logger::Log> log = logger::Get();
  clar::ServiceInit& init = clar::ServiceInitFactoryImpl::GetServiceInit();
  const std::vector<std::string>& args = ProcessArgs();
  Arguments slots = ParseArguments(args);
  init.SetupOsArgs(slots.configFile, slots.logFile, args, 1, 2);
  clar::SetChannels({slots.coreToPlugin, slots.pluginToCore, slots.loggerChannel});

  auto loaded = config::Load(init.GetConfigPath());
  if (!loaded.ok()) {
    log->Error(kStartupTxID, "DataNotRetrivedErr", "Error while reading config: %v",
               loaded.error());
    return loaded.error();
  }
  std::shared_ptr<const config::Config> cfg = *loaded;

  auto [ctx, cancel] = util::CancelHandler();
  // Ends on the first interrupt like the cancellation context; it ends the
  // broadcaster loops and the real-time listener.
  auto [reloadCtx, reloadCancel] = util::CancelHandler();
  const runtime::StopFunc stoppedEarly =
      runtime::AfterFunc(EarlyStop(), [cancel = cancel, reloadCancel = reloadCancel] {
        cancel();
        reloadCancel();
      });
  const std::string txid = utils::GetTransactionID();

  logger::LogResult updated = updateLogger(*cfg);
  if (updated.error) {
    log->Fatal(kStartupTxID, "", "error while initializing a logger: %s", updated.error);
    FatalToStderr("error while initializing a logger: " + updated.error.Text());
    cancel();
    reloadCancel();
    End(1);
  }
  log = updated.log;
  log->Info(txid, "Starting vmware plugin...");
  vmware::WarnIfUnverified(*cfg, *log, txid);

  if (ctx.Done()) {
    // Stopped before the bootstrap: nothing to start, nothing to stop.
    BeginEnd();
    log->Info(txid, "Stopping vmware plugin...");
    return {};
  }
  if (runtime::Error err = app::Bootstrap(ctx, cfg, cancel, reloadCtx, txid)) {
    // What the bootstrap started is stopped as after a signal; the entry
    // ends the process once it has had its time.
    BeginEnd();
    log->Fatal(txid, "", "Failed to start plugin: %s", err);
    cancel();
    reloadCancel();
    return err;
  }

  ctx.Wait();
  BeginEnd();
  log->Info(txid, "Stopping vmware plugin...");
  // A stop through the request server ends the cancellation context only.
  reloadCancel();
  return {};
}

int Main(int argc, char** argv, v17::app::BuildInputs build) {
  ProcessArgs().assign(argv, argv + argc);
  const std::vector<std::string>& args = ProcessArgs();
  v17::app::SetBuildInputs(std::move(build));

  // The check prints what it finds and leaves the plugin's log alone: it
  // may run as another user, or before the plugin's folder is writable.
  if (args.size() > 1 && args[1] == kCheckCommand) {
    return check::RunCheckCommand({args.begin() + 2, args.end()}, std::cout, vmware::metrics());
  }

  std::tie(EarlyStop(), std::ignore) = runtime::NotifyInterrupt();

  const std::string arg0 = args.empty() ? std::string() : args[0];
  std::error_code ec;
  std::filesystem::path exeDir = std::filesystem::path(arg0).parent_path();
  exeDir = std::filesystem::absolute(exeDir.empty() ? "." : exeDir, ec);
  if (ec) {
    logger::Get()->Fatal(kStartupTxID, "",
                         "VMwareFilePathError: Retrieval of absolute file path failed for %s; "
                         "Error: %v",
                         arg0, runtime::Error::New(ec.message()));
    return 1;
  }
  LogPathValue() = SettleLogFilePath(args, exeDir.lexically_normal().string());

  logger::LogResult first = createLogger();
  if (first.error) {
    logger::Get()->Fatal(kStartupTxID, "", "error while initializing a logger: %s", first.error);
    FatalToStderr("error while initializing a logger: " + first.error.Text());
    return 1;
  }

  if (runtime::Error err = RunFrameOnProcessArgs()) {
    logger::Get()->Fatal(kStartupTxID, "", "Error running plugin: %s", err);
    FatalToStderr("Error running plugin: " + err.Text());
    End(1);
  }
  End(0);
}

}  // namespace vmwp::main
