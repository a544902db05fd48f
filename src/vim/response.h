// Answers to SOAP calls: the parsed document and the method's response
// element.
//
// The body is parsed in place, so element names and texts point into the
// received buffer instead of being copied; a Document therefore never moves
// and is shared by everything that holds nodes of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

// Interprets an HTTP reply to a call of `method`:
//   - a SOAP fault (with HTTP 500, or any status) is a Fault error;
//   - any other status but 200 is a plain error naming `url` and the status;
//   - a 200 answer must hold <methodResponse> in its body.
runtime::Result<Response> ParseResponse(std::string_view method, std::string_view url,
                                        HttpReply reply);

}  // namespace vmwp::vim
