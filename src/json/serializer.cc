/*
 * Encodes a value fully into memory first, then sends the text to a stream, a file or back to the
 * caller. A value that cannot be encoded therefore puts nothing on the stream.
 */
#include "json/serializer.h"

#include "exception/exception.h"
#include "json/codes.h"
#include "json/file.h"

namespace vmwp::json {
namespace {

constexpr std::string_view kIndent = "   ";

runtime::Result<std::string> Encode(const Source& value) {
  std::string out;
  Writer w(&out, kIndent);
  value.Write(w);
  // Source::Write returns nothing, so a failure shows only here, once the whole value has been
  // written.
  if (w.error()) return exception::New(kErrJSONFailedToSerialize, w.error());
  out.push_back('\n');
  return out;
}

}  // namespace

runtime::Error serializerJSONImpl::Write(std::ostream& out, Source value) const {
  runtime::Result<std::string> data = Encode(value);
  if (!data.ok()) return data.error();
  out.write(data->data(), static_cast<std::streamsize>(data->size()));
  // Flushed before the test, so that buffered output that fails is caught too. A stream that had
  // already failed also ends in the error.
  out.flush();
  if (!out) {
    return exception::New(kErrJSONFailedToSerialize, runtime::Error::New("write failed"));
  }
  return {};
}

runtime::Result<std::string> serializerJSONImpl::WriteByteStream(Source value) const {
  // Encoding goes straight into memory, so there is no separate flush that
  // could fail (kErrFlushData never arises here).
  return Encode(value);
}

runtime::Error serializerJSONImpl::WriteFile(std::string_view path, Source value) const {
  if (path.empty()) return exception::New(kJSONEmptyFilePath);
  runtime::Result<std::string> data = Encode(value);
  if (!data.ok()) return data.error();
  runtime::Error err = WriteWholeFile(path, *data);
  if (!err) return {};
  const PathError* pe = err.As<PathError>();
  // A write or close failure comes after the file was opened and truncated, so it gets the
  // serialize code instead.
  if (pe != nullptr && pe->Op() == "open") return exception::New(kErrJSONFileCreateError, err);
  return exception::New(kErrJSONFailedToSerialize, err);
}

}  // namespace vmwp::json
