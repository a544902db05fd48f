/*
 * Turns fault XML into error values and recognises them again later. Both decoders get the type
 * name from TypeOf and build the error through MakeFault, so the constructor's rule for the
 * message text holds for either source.
 */
#include "vim/fault.h"

#include "vim/xml.h"

namespace vmwp::vim {

namespace {

constexpr std::string_view kNotAuthenticated = "NotAuthenticated";

std::string TypeOf(pugi::xml_node node) {
  if (!node) return {};
  std::string_view type = XsiType(node);
  if (type.empty()) {
    type = LocalName(node);
    constexpr std::string_view kSuffix = "Fault";
    // The strict comparison keeps an element named just "Fault" from ending up with an empty type;
    // "InvalidLoginFault" becomes "InvalidLogin".
    if (type.size() > kSuffix.size() && type.substr(type.size() - kSuffix.size()) == kSuffix) {
      type.remove_suffix(kSuffix.size());
    }
  }
  return std::string(type);
}

// Child nodes can also be text or comments, which carry no fault type, so they are passed over.
pugi::xml_node FirstElement(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return c;
  }
  return {};
}

}  // namespace

Fault::Fault(std::string code, std::string message, std::string type)
    : code_(std::move(code)), message_(std::move(message)), type_(std::move(type)) {
  // Tests the member because the parameter has been moved from. A longer server text that contains
  // the phrase is kept; other texts, empty ones included, are replaced.
  if (type_ == kNotAuthenticated &&
      message_.find("The session is not authenticated") == std::string::npos) {
    message_ = std::string(kNotAuthenticatedText);
  }
}

std::string Fault::Text() const {
  // With code "ServerFaultCode", no message and type "InvalidLogin", the result is
  // "ServerFaultCode: InvalidLogin".
  std::string text = message_.empty() ? (type_.empty() ? "unknown fault" : type_) : message_;
  return code_.empty() ? text : code_ + ": " + text;
}

runtime::Error MakeFault(std::string code, std::string message, std::string type) {
  return runtime::Error(
      std::make_shared<Fault>(std::move(code), std::move(message), std::move(type)));
}

runtime::Error DecodeSoapFault(pugi::xml_node fault) {
  std::string code(ChildText(fault, "faultcode"));
  std::string message(ChildText(fault, "faultstring"));
  std::string type = TypeOf(FirstElement(Child(fault, "detail")));
  if (code.empty()) code = "ServerFaultCode";
  return MakeFault(std::move(code), std::move(message), std::move(type));
}

runtime::Error DecodeMethodFault(pugi::xml_node localized_fault) {
  std::string type = TypeOf(Child(localized_fault, "fault"));
  std::string message(ChildText(localized_fault, "localizedMessage"));
  return MakeFault("", std::move(message), std::move(type));
}

std::string_view FaultType(const runtime::Error& err) {
  const Fault* f = err.As<Fault>();
  // The view points into the fault that the error holds, so it must not be used after that fault
  // is gone.
  return f ? std::string_view(f->type()) : std::string_view();
}

bool IsNotAuthenticated(const runtime::Error& err) {
  return FaultType(err) == kNotAuthenticated;
}

}  // namespace vmwp::vim
