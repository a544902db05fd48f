// vSphere faults as error values.
//
// A fault keeps the SOAP fault code, the server's text and the fault's type
// name ("NotAuthenticated", "InvalidLogin", "InvalidProperty", ...), so that
// callers can tell faults apart with Error::As<Fault>() or the helpers below.
//
// Servers differ in their texts: ESXi and vCenter say "The session is not
// authenticated." for NotAuthenticated, the simulator leaves the text empty.
// A NotAuthenticated fault always carries the servers' text, because callers
// recognise an expired session by it.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "runtime/error.h"

namespace vmwp::vim {

inline constexpr std::string_view kNotAuthenticatedText = "The session is not authenticated.";

class Fault : public runtime::ErrorInfo {
 public:
  // `code` is the SOAP faultcode ("ServerFaultCode"), empty for the faults
  // that come inside results (missingSet, per-object faults).
  Fault(std::string code, std::string message, std::string type);

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& type() const { return type_; }

  // "ServerFaultCode: <message>" for SOAP faults and "<message>" for faults
  // inside results; the type name stands in for an empty message.
  std::string Text() const override;
  std::string TypeName() const override { return "*vim.Fault"; }

 private:
  std::string code_;
  std::string message_;
  std::string type_;
};

runtime::Error MakeFault(std::string code, std::string message, std::string type);

// Decodes a <soapenv:Fault> element: faultcode, faultstring and the type of
// the element inside <detail> (its xsi:type, else its name without the
// "Fault" suffix).
runtime::Error DecodeSoapFault(pugi::xml_node fault);

// Decodes a LocalizedMethodFault (<fault><fault xsi:type="T">...</fault>
// <localizedMessage>...</localizedMessage></fault>) as found in missingSet
// entries.
runtime::Error DecodeMethodFault(pugi::xml_node localized_fault);

// The fault's type name when `err` or one of its causes is a fault, else "".
std::string_view FaultType(const runtime::Error& err);

// True when the error chain holds a NotAuthenticated fault.
bool IsNotAuthenticated(const runtime::Error& err);

}  // namespace vmwp::vim
