#include "vim/events/tail.h"

#include <algorithm>
#include <optional>
#include <string>

#include "vim/filter_spec.h"
#include "vim/types/decoder.h"
#include "vim/xml.h"

namespace vmwp::vim::events {

namespace {

constexpr std::string_view kLatestPage = "latestPage";

runtime::Result<ManagedObjectReference> ReturnedRef(runtime::Result<Response> response,
                                                    std::string_view method) {
  if (!response.ok()) return response.error();
  ManagedObjectReference ref = DecodeMoRef(response->returnval());
  if (ref.empty()) return runtime::Error::New(std::string(method) + ": no object returned");
  return ref;
}

// What the tail has handed on so far: the highest event key. Keys grow
// with every event a server logs, in every collector alike.
class NewEvents {
 public:
  // The events of `page` newer than any seen, oldest first; the first page
  // only sets the mark.
  std::vector<Event> Take(std::vector<Event> page) {
    std::sort(page.begin(), page.end(),
              [](const Event& a, const Event& b) { return a.key < b.key; });
    std::vector<Event> fresh;
    if (started_) {
      for (Event& e : page) {
        if (!mark_ || e.key > *mark_) fresh.push_back(std::move(e));
      }
    }
    started_ = true;
    if (!page.empty() && (!mark_ || page.back().key > *mark_)) mark_ = page.back().key;
    if (!fresh.empty()) mark_ = std::max(*mark_, fresh.back().key);
    return fresh;
  }

 private:
  bool started_ = false;
  std::optional<int32_t> mark_;
};

// The latestPage values of one UpdateSet, in the order given.
runtime::Result<std::vector<std::vector<Event>>> LatestPages(pugi::xml_node update_set) {
  std::vector<std::vector<Event>> pages;
  types::Decoder d;
  for (pugi::xml_node fs = Child(update_set, "filterSet"); fs; fs = NextSame(fs)) {
    for (pugi::xml_node os = Child(fs, "objectSet"); os; os = NextSame(os)) {
      for (pugi::xml_node ch = Child(os, "changeSet"); ch; ch = NextSame(ch)) {
        if (ChildText(ch, "name") != kLatestPage) continue;
        std::vector<Event>& page = pages.emplace_back();
        types::ReadArray(d, Child(ch, "val"), page);
      }
    }
  }
  if (d.error()) return runtime::Wrap(d.error(), "latestPage");
  return pages;
}

}  // namespace

runtime::Error TailEvents(const runtime::Context& ctx, const Session& session,
                          const ManagedObjectReference& collector, const EventBatchHandler& handler,
                          const TailOptions& options) {
  auto pc = ReturnedRef(
      session.Invoke(ctx, "CreatePropertyCollector", session.content().propertyCollector),
      "CreatePropertyCollector");
  if (!pc.ok()) return pc.error();

  PropertyFilterSpec spec;
  spec.propSet.push_back(PropertiesOf("EventHistoryCollector", {std::string(kLatestPage)}));
  spec.objectSet.push_back(ObjectSpec{collector, false, {}});
  auto filter = ReturnedRef(session.Invoke(ctx, "CreateFilter", *pc,
                                           [&](SoapWriter& w) {
                                             WriteFilterSpec(w, "spec", spec);
                                             w.Bool("partialUpdates", false);
                                           }),
                            "CreateFilter");

  runtime::Error err = filter.ok() ? runtime::Error() : filter.error();
  std::string version;
  NewEvents seen;
  while (!err && !ctx.Done()) {
    auto update = session.Invoke(ctx, "WaitForUpdatesEx", *pc, [&](SoapWriter& w) {
      if (!version.empty()) w.Text("version", version);
      w.Open("options");
      w.Int("maxWaitSeconds", options.maxWaitSeconds);
      w.Close("options");
    });
    if (!update.ok()) {
      err = update.error();
      break;
    }
    pugi::xml_node set = update->returnval();
    if (!set) continue;  // the wait ran out without a change
    version = ChildText(set, "version");
    auto pages = LatestPages(set);
    if (!pages.ok()) {
      err = pages.error();
      break;
    }
    for (std::vector<Event>& page : pages.value()) {
      std::vector<Event> fresh = seen.Take(std::move(page));
      if (!fresh.empty()) handler(fresh);
    }
  }
  // The caller's context ending is how a tail is meant to stop.
  if (ctx.Done()) err = runtime::Error();

  // Cleanup gets its own time, since the caller's context has usually ended.
  auto [cleanup, cancel] =
      runtime::WithTimeout(runtime::Context::Background(), options.cleanupTimeout);
  if (filter.ok()) {
    auto destroyed = session.Invoke(cleanup, "DestroyPropertyFilter", *filter);
    if (!destroyed.ok() && !err) err = destroyed.error();
  }
  auto destroyed = session.Invoke(cleanup, "DestroyPropertyCollector", *pc);
  if (!destroyed.ok() && !err) err = destroyed.error();
  cancel();
  return err;
}

}  // namespace vmwp::vim::events
