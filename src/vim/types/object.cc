/*
 * Builds the error for an unhandled property path, copying both names into one message.
 */
#include "vim/types/object.h"

namespace vmwp::vim::types {

runtime::Error UnsupportedPath(std::string_view type, std::string_view path) {
  return runtime::Error::New("unsupported property path \"" + std::string(path) + "\" of " +
                             std::string(type));
}

}  // namespace vmwp::vim::types
