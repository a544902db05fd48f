/*
 * Trims one byte at the front and two at the back: "ab" in quotes plus newline gives ab.
 */
#include "webfunction/strip_quotes.h"

namespace vmwp::webfunction {

std::string StripJSONStringWrapping(std::string_view body) {
  if (!body.empty() && body.front() == '"') body.remove_prefix(1);
  if (body.size() > 2 && body[body.size() - 2] == '"') body.remove_suffix(2);
  return std::string(body);
}

}  // namespace vmwp::webfunction
