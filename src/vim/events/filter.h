// EventFilterSpec: which events an event history collector gathers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vim/envelope.h"
#include "vim/moref.h"
#include "vim/types/datetime.h"

namespace vmwp::vim::events {

// How far below the filter's entity events are taken from.
inline constexpr std::string_view kRecursionSelf = "self";
inline constexpr std::string_view kRecursionChildren = "children";
inline constexpr std::string_view kRecursionAll = "all";

struct EventFilterSpecByEntity {
  ManagedObjectReference entity;
  std::string recursion = std::string(kRecursionAll);
};

struct EventFilterSpecByTime {
  std::optional<types::Time> beginTime;
  std::optional<types::Time> endTime;
};

struct EventFilterSpec {
  std::optional<EventFilterSpecByEntity> entity;
  std::optional<EventFilterSpecByTime> time;
  std::vector<std::string> eventTypeId;
  // The collector's initial page size; 0 leaves it to the server.
  int32_t maxCount = 0;
};

// The events of a time range, of everything the session sees.
EventFilterSpec TimeFilter(types::Time begin, types::Time end);
// The events of `entity` and everything below it.
EventFilterSpec EntityFilter(const ManagedObjectReference& entity);

// <name>...</name> with the spec's elements in schema order.
void WriteEventFilterSpec(SoapWriter& w, std::string_view name, const EventFilterSpec& spec);

}  // namespace vmwp::vim::events
