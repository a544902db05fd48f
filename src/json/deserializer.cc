/*
 * Turns the ways a read can fail into separate codes. ReadFile maps the system error number,
 * ReadString refuses an empty text, and both end in Decode. The target is checked only there, so a
 * null target with a missing file reports the missing file.
 */
#include "json/deserializer.h"

#include <errno.h>

#include "exception/exception.h"
#include "json/codes.h"
#include "json/file.h"

namespace vmwp::json {
namespace {

runtime::Error Decode(const Target& target, std::string_view text) {
  if (!target.valid()) return exception::New(kJSONNotAPointerOrNil);
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || text[i] == ']' || text[i] == '}') {
    return exception::New(kJSONInvalidStream);
  }
  runtime::Result<Document> doc = Document::Parse(text);
  if (!doc.ok()) return exception::New(kJSONFailedToDeserialize, doc.error());
  // Members read before the one that failed keep their new values, so the target may be partly
  // filled on error.
  if (runtime::Error err = target.Read(doc->Root())) {
    return exception::New(kJSONFailedToDeserialize, err);
  }
  return {};
}

}  // namespace

runtime::Error deserializerJSONImpl::ReadFile(Target target, std::string_view path) const {
  if (path.empty()) return exception::New(kJSONEmptyFilePath);
  runtime::Result<std::string> data = ReadWholeFile(path);
  if (!data.ok()) {
    switch (ErrnoOf(data.error())) {
      case ENOENT:
        return exception::New(kJSONFileNotFound, data.error());
      case EACCES:
      case EPERM:
        return exception::New(kJSONFilePermissionDenied, data.error());
      default:
        return exception::New(kJSONInvalidFilePathOrUnableToRead, data.error());
    }
  }
  // An empty file ends as kJSONInvalidStream, not kJSONBlankString.
  return Decode(target, *data);
}

runtime::Error deserializerJSONImpl::ReadString(Target target, std::string_view text) const {
  if (text.empty()) return exception::New(kJSONBlankString);
  return Decode(target, text);
}

}  // namespace vmwp::json
