// Which settings differ between two configuration records, named by their
// JSON keys, so that a reload can say what it changed.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace vmwp::config {

// The settings whose values differ, by key path with dots between the
// levels ("logLevel", "pluginPath.reloadConfig", "broadcastInterval.asset"),
// in key order. A map entry present in only one record counts as changed.
std::vector<std::string> ChangedSettings(const Config& before, const Config& after);

}  // namespace vmwp::config
