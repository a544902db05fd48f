#include "vim/response.h"

#include "vim/fault.h"
#include "vim/xml.h"

namespace vmwp::vim {

namespace {

// Only what vim25 answers use: entities and CDATA. No end-of-line or
// attribute whitespace normalisation, no comments or declarations.
constexpr unsigned kParseOptions = pugi::parse_escapes | pugi::parse_cdata;

std::string StatusText(const HttpReply& reply) {
  std::string text = std::to_string(reply.status);
  if (!reply.reason.empty()) text += " " + reply.reason;
  return text;
}

}  // namespace

pugi::xml_node Response::returnval() const {
  return Child(node, "returnval");
}

runtime::Result<Response> ParseResponse(std::string_view method, std::string_view url,
                                        HttpReply reply) {
  const std::string what = "Post \"" + std::string(url) + "\"";
  auto doc = std::make_shared<Document>();
  doc->text = std::move(reply.body);
  pugi::xml_parse_result parsed =
      doc->xml.load_buffer_inplace(doc->text.data(), doc->text.size(), kParseOptions);

  pugi::xml_node body;
  if (parsed) {
    pugi::xml_node envelope = doc->xml.document_element();
    if (LocalName(envelope) == "Envelope") body = Child(envelope, "Body");
  }
  if (pugi::xml_node fault = Child(body, "Fault")) return DecodeSoapFault(fault);
  if (reply.status != 200) {
    return runtime::Error::New(what + ": " + std::string(method) + ": HTTP " + StatusText(reply));
  }
  if (!parsed) {
    return runtime::Error::New(what + ": " + std::string(method) +
                               ": malformed answer: " + parsed.description() + " at offset " +
                               std::to_string(parsed.offset));
  }
  std::string expected = std::string(method) + "Response";
  pugi::xml_node node = Child(body, expected);
  if (!node) {
    return runtime::Error::New(what + ": " + std::string(method) + ": answer has no <" + expected +
                               ">");
  }
  return Response{std::move(doc), node};
}

}  // namespace vmwp::vim
