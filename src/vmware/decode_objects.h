// Retrieved objects into typed vSphere objects, one at a time as they arrive
// (DecodeInto) or from a kept result (DecodeObjects).
//
// A property the server could not give (missingSet) is left absent, as an
// absent property is everywhere else; the one exception is a session the
// server no longer accepts, which is reported as the error it is.
#pragma once

#include <vector>

#include "runtime/error.h"
#include "vim/property_collector.h"
#include "vim/retrieve_result.h"

namespace vmwp::vmware {

// Errors name the object by its value: "host-1: property \"summary\": ...".
template <class T>
runtime::Error DecodeObject(const vim::ObjectContent& object, T& typed) {
  return vim::DecodeProperties(object, typed, vim::PropertyOfValue);
}

template <class T>
runtime::Result<std::vector<T>> DecodeObjects(const vim::RetrieveResult& result) {
  std::vector<T> out;
  out.reserve(result.objects.size());
  for (const vim::ObjectContent& object : result.objects) {
    if (runtime::Error err = DecodeObject(object, out.emplace_back())) return err;
  }
  return out;
}

// A visitor for vim::RetrieveEach that decodes each object as it arrives
// and appends it to *out, so that only the records are kept.
template <class T>
vim::ObjectVisitor DecodeInto(std::vector<T>* out) {
  return
      [out](const vim::ObjectContent& object) { return DecodeObject(object, out->emplace_back()); };
}

}  // namespace vmwp::vmware
