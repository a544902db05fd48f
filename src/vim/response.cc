/*
 * Turns the body of an HTTP reply to a SOAP call into a Response or an error. Feed passes each
 * piece to the splitter, which hands streamed elements to their handler and keeps the rest as a
 * skeleton. Finish then parses that skeleton and picks the outcome; it moves the skeleton away, so
 * it can run once, after the last piece.
 */
#include "vim/response.h"

#include "vim/element_splitter.h"
#include "vim/fault.h"
#include "vim/xml.h"

namespace vmwp::vim {

namespace {

std::string StatusText(long status, std::string_view reason) {
  std::string text = std::to_string(status);
  if (!reason.empty()) text += " " + std::string(reason);
  return text;
}

}  // namespace

pugi::xml_node Response::returnval() const {
  return Child(node, "returnval");
}

ResponseReader::ResponseReader(std::string_view method, std::string_view url, ElementStream stream)
    : method_(method),
      url_(url),
      splitter_(std::make_unique<ElementSplitter>(std::move(stream.path), std::move(stream.handler),
                                                  stream.max_element, stream.max_unfinished)) {}

ResponseReader::~ResponseReader() = default;

bool ResponseReader::Feed(std::string_view piece) {
  if (!splitter_->Feed(piece)) {
    tooLarge_ = splitter_->oversized();
    return false;
  }
  // What is not handed over element by element is kept whole until the
  // answer is in: a server must not make that grow without bound.
  if (splitter_->skeleton().size() > kMaxKeptAnswer) {
    // The shift turns bytes back into megabytes: 32 << 20 is reported as "32 MB".
    tooLarge_ = "the answer is larger than " + std::to_string(kMaxKeptAnswer >> 20) + " MB";
    return false;
  }
  return true;
}

runtime::Result<Response> ResponseReader::Finish(long status, std::string_view reason) {
  const std::string what = "Post \"" + url_ + "\"";
  if (!tooLarge_.empty()) return runtime::Error::New(what + ": " + method_ + ": " + tooLarge_);
  const bool complete = splitter_->Finish();
  auto doc = std::make_shared<Document>();
  // The text must reach its final place before parsing, since the nodes will point into this
  // buffer.
  doc->text = std::move(splitter_->skeleton());
  pugi::xml_parse_result parsed =
      doc->xml.load_buffer_inplace(doc->text.data(), doc->text.size(), kAnswerParseOptions);

  pugi::xml_node body;
  if (parsed) {
    pugi::xml_node envelope = doc->xml.document_element();
    if (LocalName(envelope) == "Envelope") body = Child(envelope, "Body");
  }
  // Faults usually come with HTTP 500, so this precedes the status check, which would hide the
  // fault's detail.
  if (pugi::xml_node fault = Child(body, "Fault")) return DecodeSoapFault(fault);
  // Checked before the malformed cases, so an HTML error page sent with 502 is reported as HTTP
  // 502 and not as bad XML.
  if (status != 200) {
    return runtime::Error::New(what + ": " + method_ + ": HTTP " + StatusText(status, reason));
  }
  if (!complete) {
    return runtime::Error::New(what + ": " + method_ + ": malformed answer: " + splitter_->error());
  }
  if (!parsed) {
    return runtime::Error::New(
        what + ": " + method_ + ": malformed answer: " + parsed.description() + " at offset " +
        std::to_string(splitter_->BodyOffset(static_cast<size_t>(parsed.offset))));
  }
  std::string expected = method_ + "Response";
  pugi::xml_node node = Child(body, expected);
  if (!node) {
    return runtime::Error::New(what + ": " + method_ + ": answer has no <" + expected + ">");
  }
  return Response{std::move(doc), node};
}

runtime::Result<Response> ParseResponse(std::string_view method, std::string_view url,
                                        HttpReply reply) {
  ResponseReader reader(method, url);
  // The result can be ignored because Finish reports why reading stopped.
  reader.Feed(reply.body);
  return reader.Finish(reply.status, reply.reason);
}

}  // namespace vmwp::vim
