// Answers to SOAP calls: the parsed document and the method's response
// element.
//
// An answer is read while it arrives (ResponseReader). Elements a caller
// asks for (a retrieval's <objects>) are handed to it one at a time as each
// is complete and are not kept; the rest of the answer is parsed at its end.
// Bodies are parsed in place, so element names and texts point into the
// received buffer instead of being copied; a Document therefore never moves
// and is shared by everything that holds nodes of it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/transport.h"

namespace vmwp::vim {

struct Document {
  std::string text;  // the buffer the nodes point into
  pugi::xml_document xml;
};

struct Response {
  std::shared_ptr<const Document> doc;
  pugi::xml_node node;  // <MethodResponse>

  // The first <returnval>; methods with an array result repeat it (walk
  // with NextSame). Empty for methods without a result.
  pugi::xml_node returnval() const;
};

// Called with each element taken out of an answer; the node lives in `doc`,
// which the callee may keep. Returning false asks for no further elements:
// the rest are skipped unparsed while the answer is still read to its end.
using ElementHandler = std::function<bool(std::shared_ptr<const Document> doc, pugi::xml_node)>;

// The most of an answer a reader keeps: the part that is not handed over
// element by element (for a call without a stream, the whole answer).
inline constexpr size_t kMaxKeptAnswer = size_t{32} << 20;
// The most of one element handed over from a stream (one retrieved object
// with its properties): a real host's or VM's object is well under a
// megabyte, the largest seen (a host's whole configuration) a few. Without
// it, one element would be held whole however large the server makes it.
inline constexpr size_t kMaxStreamedElement = size_t{32} << 20;
// The most of one tag, comment or CDATA section still waiting for its end.
inline constexpr size_t kMaxUnfinishedMarkup = size_t{1} << 20;

// Which elements to take out of an answer: local names from the envelope
// down ("Envelope", "Body", "RetrievePropertiesExResponse", "returnval",
// "objects"), and who gets them.
struct ElementStream {
  std::vector<std::string> path;
  ElementHandler handler;
  // Smaller limits only for tests and fuzzing, which reach them with small
  // inputs.
  size_t max_element = kMaxStreamedElement;
  size_t max_unfinished = kMaxUnfinishedMarkup;
};

class ElementSplitter;

// Reads the answer to a call of `method` piece by piece.
class ResponseReader {
 public:
  ResponseReader(std::string_view method, std::string_view url, ElementStream stream = {});
  ~ResponseReader();
  ResponseReader(const ResponseReader&) = delete;
  ResponseReader& operator=(const ResponseReader&) = delete;

  // The next piece of the body. False once the body is malformed: reading
  // more is pointless.
  bool Feed(std::string_view piece);

  // The outcome once the body is in, judged as ParseResponse says.
  runtime::Result<Response> Finish(long status, std::string_view reason);

 private:
  std::string method_;
  std::string url_;
  std::unique_ptr<ElementSplitter> splitter_;
  // Why reading stopped at a size limit; empty while within them.
  std::string tooLarge_;
};

// Interprets an HTTP reply to a call of `method`:
//   - a SOAP fault (with HTTP 500, or any status) is a Fault error;
//   - any other status but 200 is a plain error naming `url` and the status;
//   - a 200 answer must hold <methodResponse> in its body;
//   - a malformed or truncated body is an error naming the offset.
// The whole body at once through a ResponseReader.
runtime::Result<Response> ParseResponse(std::string_view method, std::string_view url,
                                        HttpReply reply);

}  // namespace vmwp::vim
