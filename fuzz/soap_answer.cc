// libFuzzer entry: arbitrary bytes as the body of a vSphere answer, read the
// way the client reads them (the element splitter while the body arrives, the
// skeleton and any SOAP fault at its end) and decoded into the typed records.
//
// Input: byte 0 slices the body (1..255 bytes per piece, 0 for all at once),
// byte 1 picks the HTTP status (bit 0: 500), the call (bits 1-2), whether
// the caller wants no more elements after the first (bit 3) and whether the
// stream's size limits are small ones (bit 4), the rest is the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "vim/events/event.h"
#include "vim/fault.h"
#include "vim/perf/counters.h"
#include "vim/perf/query.h"
#include "vim/response.h"
#include "vim/retrieve_result.h"
#include "vim/types/datastore.h"
#include "vim/types/decoder.h"
#include "vim/types/host.h"
#include "vim/types/vm.h"
#include "vim/xml.h"

namespace {

using namespace vmwp;
using namespace vmwp::vim;

// What a caller does with an error: print it and look for faults in it.
void Consume(const runtime::Error& err) {
  (void)err.Text();
  (void)err.Detailed(true);
  (void)FaultType(err);
  (void)IsNotAuthenticated(err);
}

// Every typed decoder a property-collector object meets in the plugin.
void DecodeObject(const ObjectContent& object) {
  Consume(MissingError(object));
  types::HostSystem host;
  Consume(DecodeProperties(object, host, PropertyOf));
  types::VirtualMachine vm;
  Consume(DecodeProperties(object, vm, PropertyOfValue));
  (void)types::PowerState(vm);
  types::Datastore ds;
  Consume(DecodeProperties(object, ds, PropertyOf));
}

const perf::CounterCatalogue& Catalogue() {
  static const perf::CounterCatalogue catalogue({
      {2, "cpu", "usage", "none", "percent", "rate", 4},
      {6, "cpu", "ready", "summation", "millisecond", "delta", 1},
      {98, "mem", "state", "latest", "number", "absolute", 2},
  });
  return catalogue;
}

struct Call {
  const char* method;
  std::vector<std::string> stream;  // the path of the elements handed over, or none
};

const Call kCalls[] = {
    {"RetrievePropertiesEx",
     {"Envelope", "Body", "RetrievePropertiesExResponse", "returnval", "objects"}},
    {"RetrievePropertiesEx", {}},
    {"QueryPerf", {}},
    {"ReadNextEvents", {}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = data[0] == 0 ? size : data[0];
  const long status = (data[1] & 1) ? 500 : 200;
  const Call& call = kCalls[(data[1] >> 1) & 3];
  const bool first_only = (data[1] & 8) != 0;
  const bool small_limits = (data[1] & 16) != 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

  ElementStream stream;
  if (small_limits) {
    // So that small inputs reach the paths of an element or a tag too large.
    stream.max_element = 1024;
    stream.max_unfinished = 256;
  }
  if (!call.stream.empty()) {
    stream.path = call.stream;
    stream.handler = [first_only](std::shared_ptr<const Document>, pugi::xml_node node) {
      DecodeObject(DecodeObjectContent(node));
      return !first_only;
    };
  }
  ResponseReader reader(call.method, "https://esx.example/sdk", std::move(stream));
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!reader.Feed(body.substr(at, piece))) break;
  }
  runtime::Result<Response> got = reader.Finish(status, "Internal Server Error");
  if (!got.ok()) {
    Consume(got.error());
    return 0;
  }

  std::string_view method = call.method;
  if (method == "RetrievePropertiesEx") {
    RetrieveResult result;
    AppendObjects(got->returnval(), got->doc, &result);
    for (const ObjectContent& object : result.objects) DecodeObject(object);
    Consume(MissingError(result));
  } else if (method == "QueryPerf") {
    for (pugi::xml_node r = got->returnval(); r; r = NextSame(r)) {
      auto metric = perf::DecodeEntityMetric(r, Catalogue());
      if (!metric.ok()) Consume(metric.error());
    }
  } else {
    types::Decoder d;
    std::vector<events::Event> events;
    for (pugi::xml_node r = got->returnval(); r; r = NextSame(r)) {
      Read(d, r, events.emplace_back());
    }
    Consume(d.error());
  }
  return 0;
}
