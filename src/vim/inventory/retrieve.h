// Typed retrieval of managed objects: properties of many objects in one
// RetrievePropertiesEx (following the server's pages), each decoded into its
// record as soon as it arrives, in the order of the references asked for.
//
// A record type T has a `self` reference and `SetProperty(T&, path, val)`
// (see vim/types/object.h). A property the server could not give
// (missingSet) stays absent, as an unset property does, except a fault that
// says the session is gone: that is the caller's error, not a blank field.
// A reference the server did not answer for is an error naming the first
// such reference in the caller's order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/fault.h"
#include "vim/moref.h"
#include "vim/property_collector.h"
#include "vim/retrieve_result.h"
#include "vim/session.h"

namespace vmwp::vim::inventory {

// Fails unless `result` holds one object per reference, in that order (as
// RetrieveMany leaves it).
runtime::Error CheckAnswered(const RetrieveResult& result,
                             const std::vector<ManagedObjectReference>& refs);

// The error for a reference the server did not answer for.
runtime::Error NotAnswered(const ManagedObjectReference& ref);

// `err` of one object, its text starting with the object's name
// ("Datastore:datastore-1: ...") unless it already starts with it.
runtime::Error NamedFailure(const ManagedObjectReference& ref, const runtime::Error& err);

// Decodes `object` into `typed`, which starts out empty. Errors name the
// object by type and value: "HostSystem:host-1 property \"summary\": ...".
template <class T>
runtime::Error DecodeContentInto(const ObjectContent& object, T& typed) {
  return DecodeProperties(object, typed, PropertyOf);
}

template <class T>
runtime::Result<T> DecodeContent(const ObjectContent& object) {
  T typed{};
  if (runtime::Error err = DecodeContentInto(object, typed)) return err;
  return typed;
}

// Properties `paths` of the distinct objects `refs`, which are all of `type`
// or a subtype of it, with one retrieval; each record is handed to `visit`
// with the index of its reference as soon as it is decoded, so that only
// what the caller makes of it is kept. Records arrive in the server's
// order.
template <class T>
runtime::Error VisitObjects(const runtime::Context& ctx, const Session& session,
                            const std::vector<ManagedObjectReference>& refs,
                            const std::string& type, const std::vector<std::string>& paths,
                            const std::function<void(size_t, T&&)>& visit) {
  if (refs.empty()) return {};
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) position.emplace(refs[i].value, i);
  std::vector<bool> answered(refs.size());
  runtime::Error err = RetrieveEach(ctx, session, ObjectsSpec(refs, type, paths), {},
                                    [&](const ObjectContent& object) -> runtime::Error {
                                      auto it = position.find(object.obj.value);
                                      if (it == position.end()) return {};
                                      const size_t i = it->second;
                                      if (refs[i].type != object.obj.type || answered[i]) return {};
                                      answered[i] = true;
                                      T typed{};
                                      if (runtime::Error e = DecodeContentInto(object, typed)) {
                                        return e;
                                      }
                                      visit(i, std::move(typed));
                                      return {};
                                    });
  if (err) return err;
  for (size_t i = 0; i < refs.size(); ++i) {
    if (!answered[i]) return NotAnswered(refs[i]);
  }
  return {};
}

// The same, kept, in the order of `refs`.
template <class T>
runtime::Result<std::vector<T>> RetrieveObjects(const runtime::Context& ctx, const Session& session,
                                                const std::vector<ManagedObjectReference>& refs,
                                                const std::string& type,
                                                const std::vector<std::string>& paths) {
  std::vector<T> out(refs.size());
  runtime::Error err = VisitObjects<T>(ctx, session, refs, type, paths,
                                       [&](size_t i, T&& typed) { out[i] = std::move(typed); });
  if (err) return err;
  return out;
}

template <class T>
struct Partial {
  std::vector<T> objects;                    // those read, in reference order
  std::vector<ManagedObjectReference> read;  // the reference of each of `objects`
  std::vector<std::pair<ManagedObjectReference, runtime::Error>> failed;  // in reference order
};

// As RetrieveObjects, except that an object that cannot be read (gone since
// it was listed, a property that does not decode) fails only itself: the
// objects are still read in one retrieval, and only when that fails are
// they read one at a time, the failures listed beside what was read. An
// expired session fails the whole call, as it would fail every object.
template <class T>
runtime::Result<Partial<T>> RetrieveObjectsEach(const runtime::Context& ctx, const Session& session,
                                                const std::vector<ManagedObjectReference>& refs,
                                                const std::string& type,
                                                const std::vector<std::string>& paths) {
  Partial<T> out;
  runtime::Result<std::vector<T>> all = RetrieveObjects<T>(ctx, session, refs, type, paths);
  if (all.ok()) {
    out.objects = std::move(all).value();
    out.read = refs;
    return out;
  }
  if (IsNotAuthenticated(all.error())) return all.error();
  if (refs.size() == 1) {
    out.failed.emplace_back(refs.front(), NamedFailure(refs.front(), all.error()));
    return out;
  }
  for (const ManagedObjectReference& ref : refs) {
    runtime::Result<std::vector<T>> one = RetrieveObjects<T>(ctx, session, {ref}, type, paths);
    if (one.ok()) {
      out.objects.push_back(std::move(one->front()));
      out.read.push_back(ref);
    } else if (IsNotAuthenticated(one.error())) {
      return one.error();
    } else {
      out.failed.emplace_back(ref, NamedFailure(ref, one.error()));
    }
  }
  return out;
}

// Properties `paths` of one object, whose reference names its type.
template <class T>
runtime::Result<T> RetrieveObject(const runtime::Context& ctx, const Session& session,
                                  const ManagedObjectReference& ref,
                                  const std::vector<std::string>& paths) {
  auto result = RetrieveOne(ctx, session, ref, paths);
  if (!result.ok()) return result.error();
  return DecodeContent<T>(result->objects.front());
}

}  // namespace vmwp::vim::inventory
