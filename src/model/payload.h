// One record on its way to the agent core, already encoded as compact JSON.
//
// Collectors and broadcasters hand records of many types to the one delivery
// service; encoding them where they are made keeps the delivery service
// independent of the record types, lets the checksum be computed over the
// same bytes that are sent, and makes a payload cheap to pass between tasks.
#pragma once

#include <string>
#include <utility>

#include "json/record.h"
#include "json/writer.h"
#include "runtime/error.h"

namespace vmwp::model {

struct Payload {
  // The compact JSON encoding of the record ("null" for no record).
  std::string json = "null";
  // Set when the record could not be encoded (for example a NaN): `json`
  // is then not to be sent.
  runtime::Error error;

  // The compact encoding of any value with a json::Codec.
  template <class T>
  static Payload Of(const T& value) {
    Payload p;
    p.json.clear();
    json::Writer w(&p.json);
    json::Codec<T>::Write(w, value);
    if (!w.error().ok()) {
      p.error = w.error();
      p.json = "null";
    }
    return p;
  }
};

}  // namespace vmwp::model

namespace vmwp::json {

// A payload is written as the JSON it already holds, so a record handed to
// the agent-core client is not encoded a second time. It is never read.
template <>
struct Codec<model::Payload> {
  static constexpr const char* kName = "Payload";
  static void Write(Writer& w, const model::Payload& p) {
    if (!p.error.ok()) {
      w.Fail(p.error);
      return;
    }
    w.Raw(p.json);
  }
  static runtime::Error Read(const Value&, model::Payload&) {
    return runtime::Error::New("json: a payload is never decoded");
  }
  static bool IsEmpty(const model::Payload&) { return false; }
};

}  // namespace vmwp::json
