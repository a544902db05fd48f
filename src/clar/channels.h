// The channel names the agent core gave on the command line (arguments 3 to
// 5), kept process-wide so that the bootstrap can connect both directions.
#pragma once

#include <string>

namespace vmwp::clar {

struct Channels {
  std::string coreToPlugin;  // the plugin's request server listens here
  std::string pluginToCore;  // every message to the agent core goes here
  std::string logger;        // accepted; the plugin logs to its file
};

// Set once by the run operation before the bootstrap.
void SetChannels(Channels channels);
Channels GetChannels();

}  // namespace vmwp::clar
