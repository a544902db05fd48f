/*
 * Builds the JSON tables for the nested performance record: Performance holds objects, these hold
 * counters, and counters hold instances with a value each. Each table is a static built on the
 * first call and shared afterwards.
 */
#include "resourceModel/performance/generic/performance.h"

namespace vmwp::resourceModel::performance::generic {

using json::Field;
using json::kOmitEmpty;

// No entry is flagged, so the unused slots are sent too: an integer 5 goes out with type 1,
// valueInt64 5, valueFloat64 0 and an empty valueString.
const json::Record<Value>& Value::JsonRecord() {
  static const json::Record<Value> r(
      Field("type", &Value::Type), Field("valueInt64", &Value::ValueInt64),
      Field("valueFloat64", &Value::ValueFloat64), Field("valueString", &Value::ValueString));
  return r;
}

const json::Record<Instance>& Instance::JsonRecord() {
  static const json::Record<Instance> r(Field("name", &Instance::Name, kOmitEmpty),
                                        Field("value", &Instance::Value));
  return r;
}

// Value is an optional beside the instance list; a counter with only instances leaves "value" out.
const json::Record<Counter>& Counter::JsonRecord() {
  static const json::Record<Counter> r(Field("name", &Counter::Name, kOmitEmpty),
                                       Field("instances", &Counter::Instances, kOmitEmpty),
                                       Field("value", &Counter::Value, kOmitEmpty));
  return r;
}

const json::Record<Object>& Object::JsonRecord() {
  static const json::Record<Object> r(Field("name", &Object::Name, kOmitEmpty),
                                      Field("counters", &Object::Counters, kOmitEmpty));
  return r;
}

// CreateTimeUTC is optional so that an unset time drops its key.
const json::Record<Performance>& Performance::JsonRecord() {
  using P = Performance;
  static const json::Record<P> r(
      Field("createTimeUTC", &P::CreateTimeUTC, kOmitEmpty),
      Field("endpointID", &P::EndpointID, kOmitEmpty),
      Field("partnerID", &P::PartnerID, kOmitEmpty), Field("clientID", &P::ClientID, kOmitEmpty),
      Field("siteID", &P::SiteID, kOmitEmpty), Field("entity", &P::Entity, kOmitEmpty),
      Field("object", &P::Object, kOmitEmpty), Field("oid", &P::OID, kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::performance::generic
