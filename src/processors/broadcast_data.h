// The envelope of a record sent to the agent core's data path: the record
// under the single key "Message".
#pragma once

#include "json/record.h"

namespace vmwp::processors {

template <class T>
struct BroadcastData {
  T Message;

  static const json::Record<BroadcastData>& JsonRecord() {
    static const json::Record<BroadcastData> r(json::Field("Message", &BroadcastData::Message));
    return r;
  }
};

}  // namespace vmwp::processors
