#include "agent/instance.h"

#include <mutex>
#include <string>

#include "agent/unix_client.h"

namespace vmwp::agent {

runtime::Result<std::shared_ptr<Client>> Instance(std::string_view channel) {
  static std::mutex mu;
  // Never destroyed: tasks may still send while static objects are torn down.
  static auto* made = new std::pair<std::string, std::shared_ptr<Client>>();
  std::lock_guard lock(mu);
  if (made->second) {
    if (made->first != channel) {
      return runtime::Error::New("agent-core client already created for channel " + made->first);
    }
    return made->second;
  }
  auto client = NewClient(channel);
  if (!client.ok()) return client.error();
  *made = {std::string(channel), *client};
  return made->second;
}

}  // namespace vmwp::agent
