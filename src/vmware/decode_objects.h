// Retrieved objects into typed vSphere objects.
//
// A property the server could not give (missingSet) is left absent, as an
// absent property is everywhere else; the one exception is a session the
// server no longer accepts, which is reported as the error it is.
#pragma once

#include <vector>

#include "runtime/error.h"
#include "vim/retrieve_result.h"

namespace vmwp::vmware {

// The NotAuthenticated fault among the object's missing properties, if any.
runtime::Error NotAuthenticatedIn(const vim::ObjectContent& object);

template <class T>
runtime::Result<std::vector<T>> DecodeObjects(const vim::RetrieveResult& result) {
  std::vector<T> out;
  out.reserve(result.objects.size());
  for (const vim::ObjectContent& object : result.objects) {
    if (runtime::Error err = NotAuthenticatedIn(object)) return err;
    T& typed = out.emplace_back();
    typed.self = object.obj;
    for (const vim::Property& prop : object.propSet) {
      if (runtime::Error err = SetProperty(typed, prop.name, prop.val)) {
        return runtime::Wrap(err,
                             object.obj.value + ": property \"" + std::string(prop.name) + "\"");
      }
    }
  }
  return out;
}

}  // namespace vmwp::vmware
