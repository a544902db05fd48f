/*
 * Returns references to function-local statics, built on first use and shared by all callers.
 */
#include "json/factory.h"

namespace vmwp::json {

const DeserializerJSON& FactoryJSONImpl::GetDeserializerJSON() const {
  static const deserializerJSONImpl impl;
  return impl;
}

const SerializerJSON& FactoryJSONImpl::GetSerializerJSON() const {
  static const serializerJSONImpl impl;
  return impl;
}

}  // namespace vmwp::json
