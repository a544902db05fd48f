/*
 * Writes the request that asks a server for its service content and decodes the answer.
 * NewAPIVersionRequest fills the records, MarshalAPIVersionRequest writes them out as nested tags,
 * and UnmarshalServiceContentResponse copies the wanted texts of the reply into plain strings.
 * Nothing is kept between calls.
 */
#include "vmware/metrics_soap.h"

#include <pugixml.hpp>

#include "vim/envelope.h"
#include "vim/xml.h"

namespace vmwp::vmware {

namespace {

// Attribute values are escaped, but the tag name is written as it stands, so it has to be a valid
// one already.
void OpenTag(std::string* out, const char* name, const std::string& xmlns,
             const std::string& type = {}) {
  *out += '<';
  *out += name;
  if (!xmlns.empty()) {
    *out += " xmlns=\"";
    vim::AppendEscaped(out, xmlns);
    *out += '"';
  }
  if (!type.empty()) {
    *out += " type=\"";
    vim::AppendEscaped(out, type);
    *out += '"';
  }
  *out += '>';
}

void CloseTag(std::string* out, const char* name) {
  *out += "</";
  *out += name;
  *out += '>';
}

// For a missing node pugixml gives empty strings, so an absent reference becomes an empty
// TypeValue and not an error.
TypeValue ReadTypeValue(pugi::xml_node node) {
  return {node.attribute("type").value(), node.text().get()};
}

}  // namespace

APIVersionRequest NewAPIVersionRequest() {
  APIVersionRequest r;
  r.Xmlns = "http://schemas.xmlsoap.org/soap/envelope/";
  // Body and _this get no namespace of their own and so inherit one: Body the envelope's, _this
  // the urn:vim25 of its parent.
  r.Body.Method.Xmlns = "urn:vim25";
  r.Body.Method.This.Ref = {"ServiceInstance", "ServiceInstance"};
  return r;
}

std::string MarshalAPIVersionRequest(const APIVersionRequest& r) {
  std::string out;
  OpenTag(&out, "Envelope", r.Xmlns);
  OpenTag(&out, "Body", r.Body.Xmlns);
  OpenTag(&out, "RetrieveServiceContent", r.Body.Method.Xmlns);
  // With the values from NewAPIVersionRequest, this tag's type attribute and its text are both
  // ServiceInstance.
  OpenTag(&out, "_this", r.Body.Method.This.Xmlns, r.Body.Method.This.Ref.Type);
  vim::AppendEscaped(&out, r.Body.Method.This.Ref.Value);
  CloseTag(&out, "_this");
  CloseTag(&out, "RetrieveServiceContent");
  CloseTag(&out, "Body");
  CloseTag(&out, "Envelope");
  return out;
}

runtime::Result<ServiceContentResponse> UnmarshalServiceContentResponse(const std::string& body) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
  if (!parsed) {
    return runtime::Error::New(std::string("XML syntax error at offset ") +
                               std::to_string(parsed.offset) + ": " + parsed.description());
  }
  ServiceContentResponse out;
  pugi::xml_node root = doc.document_element();
  out.XMLName = std::string(vim::LocalName(root));
  pugi::xml_node rv = vim::Child(
      vim::Child(vim::Child(root, "Body"), "RetrieveServiceContentResponse"), "returnval");
  ServiceContentProperties& p = out.Properties;
  // The slots point into the result, so filling them through the table fills it directly. A new
  // reference needs a row here as well as a field in ServiceContentProperties, or it stays empty.
  const std::pair<const char*, TypeValue*> refs[] = {
      {"rootFolder", &p.rootFolder},
      {"propertyCollector", &p.propertyCollector},
      {"viewManager", &p.viewManager},
      {"setting", &p.setting},
      {"userDirectory", &p.userDirectory},
      {"sessionManager", &p.sessionManager},
      {"authorizationManager", &p.authorizationManager},
      {"perfManager", &p.perfManager},
      {"eventManager", &p.eventManager},
      {"taskManager", &p.taskManager},
      {"accountManager", &p.accountManager},
      {"diagnosticManager", &p.diagnosticManager},
      {"licenseManager", &p.licenseManager},
      {"searchIndex", &p.searchIndex},
      {"fileManager", &p.fileManager},
      {"virtualDiskManager", &p.virtualDiskManager},
  };
  for (const auto& [name, slot] : refs) *slot = ReadTypeValue(vim::Child(rv, name));
  pugi::xml_node about = vim::Child(rv, "about");
  ServiceContentAbout& a = p.about;
  const std::pair<const char*, std::string*> texts[] = {
      {"name", &a.name},
      {"fullName", &a.fullName},
      {"vendor", &a.vendor},
      {"version", &a.version},
      {"build", &a.build},
      {"localeVersion", &a.localeVersion},
      {"localeBuild", &a.localeBuild},
      {"osType", &a.osType},
      {"productLineId", &a.productLineId},
      {"apiType", &a.apiType},
      {"apiVersion", &a.apiVersion},
  };
  // Each text is copied, since the parsed document goes when the function returns.
  for (const auto& [name, slot] : texts) *slot = std::string(vim::ChildText(about, name));
  return out;
}

}  // namespace vmwp::vmware
