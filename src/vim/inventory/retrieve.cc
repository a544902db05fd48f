/*
 * Holds the parts of typed retrieval that do not depend on the record type: the check that an
 * answer is complete and the errors that name an object.
 */
#include "vim/inventory/retrieve.h"

#include "vim/fault.h"

namespace vmwp::vim::inventory {

runtime::Error CheckAnswered(const RetrieveResult& result,
                             const std::vector<ManagedObjectReference>& refs) {
  // Advances on a match alone: for references A, B, C and objects A, C, it stops at B and names
  // it.
  size_t next = 0;
  for (const ManagedObjectReference& ref : refs) {
    if (next < result.objects.size() && result.objects[next].obj == ref) {
      ++next;
      continue;
    }
    return NotAnswered(ref);
  }
  return {};
}

runtime::Error NotAnswered(const ManagedObjectReference& ref) {
  return runtime::Error::New("retrieve " + ToString(ref) + ": not in the answer");
}

runtime::Error NamedFailure(const ManagedObjectReference& ref, const runtime::Error& err) {
  const std::string name = ToString(ref);
  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test.
  if (err.Text().rfind(name, 0) == 0) return err;
  return runtime::Wrap(err, name);
}

}  // namespace vmwp::vim::inventory
