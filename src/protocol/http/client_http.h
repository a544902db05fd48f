// Writes protocol requests as HTTP/1.1 POSTs to one connected byte stream.
#pragma once

#include "protocol/http/http_request.h"
#include "protocol/http/stream.h"
#include "protocol/request.h"
#include "runtime/error.h"

namespace vmwp::protocol::http {

// The HTTP form of `request`, as clientHTTP::CreateHTTPRequest describes it;
// for callers that build a request once and may write it to more than one
// connection.
runtime::Result<HTTPRequest> BuildHTTPRequest(const Request& request);

class clientHTTP {
 public:
  // Both halves usually belong to one connection; neither is owned.
  clientHTTP(Writer& writer, Reader& reader) : writer_(writer), reader_(reader) {}

  // The HTTP form of `request`: POST of its path with its body, an empty
  // host, and every header entry copied with all its values. Fails when the
  // path or a header could not be written without being misread by the peer
  // (control characters, line ends, names that are not tokens). Host,
  // Content-Length and Transfer-Encoding entries are not copied: framing is
  // this writer's job. A User-Agent entry replaces the default one.
  runtime::Result<HTTPRequest> CreateHTTPRequest(const Request& request) const;

  // Writes the request to the writer; returns the build or write error.
  runtime::Error SendRequest(const Request& request);

  Writer& writer() { return writer_; }
  Reader& reader() { return reader_; }

 private:
  Writer& writer_;
  Reader& reader_;
};

}  // namespace vmwp::protocol::http
