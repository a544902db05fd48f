// Hands out the stateless JSON reader and writer.
#pragma once

#include "json/deserializer.h"
#include "json/serializer.h"

namespace vmwp::json {

class FactoryJSONImpl {
 public:
  const DeserializerJSON& GetDeserializerJSON() const;
  const SerializerJSON& GetSerializerJSON() const;
};

}  // namespace vmwp::json
