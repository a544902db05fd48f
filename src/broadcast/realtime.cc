#include "broadcast/realtime.h"

namespace vmwp::broadcast {

void realTimeEventBroadcaster::StartRealTimeEventListener(const runtime::Context&,
                                                          const std::string&,
                                                          const config::BrokerPath&) {}

}  // namespace vmwp::broadcast
