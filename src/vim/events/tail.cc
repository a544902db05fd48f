#include "vim/events/tail.h"

#include <algorithm>
#include <optional>
#include <string>

#include "runtime/signals.h"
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

// What the tail has handed on of one collector: the highest event key.
// Keys grow with every event a server logs, in every collector alike.
class NewEvents {
 public:
  // The events of `page` newer than any seen, oldest first; nothing before
  // Start(), when a page only sets the mark.
  std::vector<Event> Take(std::vector<Event> page, std::vector<Event>* found = nullptr) {
    std::sort(page.begin(), page.end(),
              [](const Event& a, const Event& b) { return a.key < b.key; });
    std::vector<Event> fresh;
    for (Event& e : page) {
      const bool newer = !mark_ || e.key > *mark_;
      if (newer) mark_ = e.key;
      if (newer && started_) {
        fresh.push_back(std::move(e));
      } else if (newer && found != nullptr) {
        found->push_back(e);
      }
    }
    return fresh;
  }
  // What the collector shows from now on is new.
  void Start() { started_ = true; }

 private:
  bool started_ = false;
  std::optional<int32_t> mark_;
};

// One collector's latestPage as an UpdateSet gave it.
struct Page {
  std::size_t collector;
  std::vector<Event> events;
};

// The latestPage values of one UpdateSet, in the order given, each with the
// index of its collector in `collectors`; objects not among them are left
// out.
runtime::Result<std::vector<Page>> LatestPages(
    pugi::xml_node update_set, const std::vector<ManagedObjectReference>& collectors) {
  std::vector<Page> pages;
  types::Decoder d;
  for (pugi::xml_node fs = Child(update_set, "filterSet"); fs; fs = NextSame(fs)) {
    for (pugi::xml_node os = Child(fs, "objectSet"); os; os = NextSame(os)) {
      const ManagedObjectReference obj = DecodeMoRef(Child(os, "obj"));
      auto at = std::find(collectors.begin(), collectors.end(), obj);
      if (at == collectors.end()) continue;
      for (pugi::xml_node ch = Child(os, "changeSet"); ch; ch = NextSame(ch)) {
        if (ChildText(ch, "name") != kLatestPage) continue;
        Page& page = pages.emplace_back();
        page.collector = static_cast<std::size_t>(at - collectors.begin());
        types::ReadArray(d, Child(ch, "val"), page.events);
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
  return TailCollectors(
      ctx, session, {collector},
      [&](std::size_t, const std::vector<Event>& events) { handler(events); }, options);
}

runtime::Error TailCollectors(const runtime::Context& ctx, const Session& session,
                              const std::vector<ManagedObjectReference>& collectors,
                              const CollectorBatchHandler& handler, const TailOptions& options) {
  auto pc = ReturnedRef(
      session.Invoke(ctx, "CreatePropertyCollector", session.content().propertyCollector),
      "CreatePropertyCollector");
  if (!pc.ok()) return pc.error();

  // One filter over every collector: one CreateFilter, and every change
  // names its collector.
  PropertyFilterSpec spec;
  spec.propSet.push_back(PropertiesOf("EventHistoryCollector", {std::string(kLatestPage)}));
  for (const ManagedObjectReference& c : collectors)
    spec.objectSet.push_back(ObjectSpec{c, false, {}});
  auto filter = ReturnedRef(session.Invoke(ctx, "CreateFilter", *pc,
                                           [&](SoapWriter& w) {
                                             WriteFilterSpec(w, "spec", spec);
                                             w.Bool("partialUpdates", false);
                                           }),
                            "CreateFilter");

  runtime::Error err = filter.ok() ? runtime::Error() : filter.error();
  std::string version;
  std::vector<NewEvents> seen(collectors.size());
  // Each collector's page as the first whole answer showed it.
  std::vector<std::vector<Event>> found(collectors.size());
  // The first whole answer holds every collector's page as the tail found
  // it; an empty page may be left out of it, so each collector is marked
  // started once that answer is through, not by a page of its own.
  bool baseline = false;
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
    auto pages = LatestPages(set, collectors);
    if (!pages.ok()) {
      err = pages.error();
      break;
    }
    for (Page& page : pages.value()) {
      std::vector<Event> fresh = seen[page.collector].Take(
          std::move(page.events), baseline ? nullptr : &found[page.collector]);
      if (!fresh.empty()) handler(page.collector, fresh);
    }
    if (!baseline && ChildText(set, "truncated") != "true") {
      for (NewEvents& s : seen) s.Start();
      baseline = true;
      if (options.following) err = options.following(found);
      found.clear();
    }
  }
  // The caller's context ending is how a tail is meant to stop.
  if (ctx.Done()) err = runtime::Error();

  // Cleanup gets its own time, since the caller's context has usually ended;
  // a stopping process leaves the collectors to the server.
  auto [cleanup, cancel] = runtime::WithTimeout(runtime::ProcessContext(), options.cleanupTimeout);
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
