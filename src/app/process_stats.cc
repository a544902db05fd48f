/*
 * Parses name and number pairs from the status file and counts the entries of the fd folder,
 * leaving -1 for what it could not read.
 */
#include "app/process_stats.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vmwp::app {

ProcessStats ReadProcessStats(const std::string& procDir) {
  ProcessStats stats;
  std::ifstream status(procDir + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string name;
    int64_t value = 0;
    if (!(fields >> name >> value)) continue;
    if (name == "VmRSS:") stats.rssBytes = value * 1024;  // written in kB
    if (name == "Threads:") stats.threads = value;
  }
  std::error_code ec;
  int64_t descriptors = 0;
  for (std::filesystem::directory_iterator it(procDir + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++descriptors;
  }
  // A listing that fails midway also keeps -1, not a partial count.
  if (!ec) stats.descriptors = descriptors;
  return stats;
}

}  // namespace vmwp::app
