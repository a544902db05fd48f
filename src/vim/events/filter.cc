/*
 * Builds event filters and writes them as request XML. TimeFilter and EntityFilter fill one
 * criterion, and the caller may set more before WriteEventFilterSpec runs.
 */
#include "vim/events/filter.h"

#include "json/time.h"

namespace vmwp::vim::events {

EventFilterSpec TimeFilter(types::Time begin, types::Time end) {
  EventFilterSpec spec;
  spec.time = EventFilterSpecByTime{begin, end};
  return spec;
}

EventFilterSpec EntityFilter(const ManagedObjectReference& entity) {
  EventFilterSpec spec;
  spec.entity = EventFilterSpecByEntity{entity, std::string(kRecursionAll)};
  return spec;
}

void WriteEventFilterSpec(SoapWriter& w, std::string_view name, const EventFilterSpec& spec) {
  w.Open(name);
  if (spec.entity) {
    w.Open("entity");
    // The outer entity element is the criterion, the inner one the reference itself.
    w.Ref("entity", spec.entity->entity);
    w.Text("recursion", spec.entity->recursion);
    w.Close("entity");
  }
  if (spec.time) {
    w.Open("time");
    // A missing bound leaves out its element, which keeps the range open on that side.
    if (spec.time->beginTime) w.Text("beginTime", json::FormatRFC3339(*spec.time->beginTime));
    if (spec.time->endTime) w.Text("endTime", json::FormatRFC3339(*spec.time->endTime));
    w.Close("time");
  }
  for (const std::string& id : spec.eventTypeId) w.Text("eventTypeId", id);
  if (spec.maxCount > 0) w.Int("maxCount", spec.maxCount);
  w.Close(name);
}

}  // namespace vmwp::vim::events
