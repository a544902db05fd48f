// vSphere events as the event manager hands them out.
//
// Events are a large class hierarchy (VmPoweredOnEvent, VmRemovedEvent,
// UserLoginSessionEvent, ...); callers here need the concrete type's name
// and the fields of the base Event, so one record holds those and the type
// name comes from the element's xsi:type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "vim/moref.h"
#include "vim/types/datetime.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::events {

// An entity an event is about, with its name at the time of the event.
struct EntityArgument {
  std::string name;
  ManagedObjectReference ref;
};

struct Event {
  std::string type;  // "VmPoweredOnEvent"; "Event" when the server did not say
  int32_t key = 0;
  int32_t chainId = 0;
  types::Time createdTime;
  std::string userName;
  std::optional<EntityArgument> datacenter;
  std::optional<EntityArgument> computeResource;
  std::optional<EntityArgument> host;
  std::optional<EntityArgument> vm;
  std::optional<EntityArgument> ds;
  std::optional<EntityArgument> net;
  std::optional<EntityArgument> dvs;
  std::string fullFormattedMessage;
};

// One event element (a <returnval> of ReadNextEvents, an <Event> of an
// ArrayOfEvent).
void Read(types::Decoder& d, pugi::xml_node node, Event& out);

}  // namespace vmwp::vim::events
