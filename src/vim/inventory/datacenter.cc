/*
 * Finds the nearest data center above an inventory object with a single retrieval. ChainSpec asks
 * for the object and its ancestors, DatacenterAbove indexes the answer by reference, and a loop
 * then climbs from parent to parent until it meets a Datacenter or the chain ends.
 */
#include "vim/inventory/datacenter.h"

#include <map>
#include <utility>

#include "vim/filter_spec.h"
#include "vim/inventory/retrieve.h"
#include "vim/property_collector.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::inventory {

namespace {

constexpr char kUp[] = "parentChain";

struct Ancestor {
  ManagedObjectReference parent;
  std::string name;
};

PropertyFilterSpec ChainSpec(const ManagedObjectReference& entity) {
  // The inner selection has just a name, which refers back to the outer one. That makes the
  // traversal recursive: each parent reached has its own parent followed in turn.
  SelectionSpec up{kUp, "ManagedEntity", "parent", false, {SelectionSpec{kUp, "", "", false, {}}}};
  PropertyFilterSpec spec;
  spec.propSet.push_back(PropertiesOf("ManagedEntity", {"parent", "name"}));
  // skip is false so that the entity itself is in the answer; the climb starts from its parent
  // property.
  spec.objectSet.push_back(ObjectSpec{entity, false, {std::move(up)}});
  return spec;
}

}  // namespace

runtime::Result<Datacenter> DatacenterAbove(const runtime::Context& ctx, const Session& session,
                                            const ManagedObjectReference& entity) {
  auto result = Retrieve(ctx, session, ChainSpec(entity));
  if (!result.ok()) return runtime::Wrap(result.error(), "data center of " + ToString(entity));

  // The keys are views into the strings of result, which must stay alive and unchanged while chain
  // is in use.
  std::map<std::pair<std::string_view, std::string_view>, Ancestor> chain;
  for (const ObjectContent& o : result->objects) {
    // Checked before decoding, since a parent withheld because the session is gone would otherwise
    // look like the top of the chain.
    if (runtime::Error err = SessionFaultIn(o)) return err;
    chain[{o.obj.type, o.obj.value}] =
        Ancestor{DecodeMoRef(o.Get("parent")), types::Decoder::Str(o.Get("name"))};
  }

  auto step = [&](const ManagedObjectReference& ref) -> const Ancestor* {
    auto it = chain.find({ref.type, ref.value});
    return it == chain.end() ? nullptr : &it->second;
  };
  const Ancestor* at = step(entity);
  if (at == nullptr) {
    return runtime::Error::New("data center of " + ToString(entity) + ": not in the answer");
  }
  // Each object is visited once at most, so a malformed answer with a cycle
  // ends too.
  for (size_t hops = 0; hops <= chain.size(); ++hops) {
    const ManagedObjectReference ref = at->parent;
    if (ref.empty()) break;
    const Ancestor* next = step(ref);
    if (next == nullptr) {
      return runtime::Error::New("data center of " + ToString(entity) + ": ancestor " +
                                 ToString(ref) + " not in the answer");
    }
    // The test is on the parent, so an entity that is itself a Datacenter is not its own answer.
    // For VM, folder, Datacenter, the first pass moves to the folder and the second returns.
    if (ref.type == "Datacenter") return Datacenter{ref, next->name};
    at = next;
  }
  return runtime::Error::New("data center of " + ToString(entity) + ": none above it");
}

}  // namespace vmwp::vim::inventory
