// The hand-built RetrieveServiceContent exchange of the API version check:
// a request written from small records, without XML declaration, and the
// part of the answer that is read back.
#pragma once

#include <string>

#include "runtime/error.h"

namespace vmwp::vmware {

struct TypeValue {
  std::string Type;  // attribute "type"
  std::string Value;
};

struct ThisRequest {  // <_this>
  std::string Xmlns;
  TypeValue Ref;
};

struct ServiceContentRequest {  // <RetrieveServiceContent>
  std::string Xmlns;
  ThisRequest This;
};

struct SoapBody {  // <Body>
  std::string Xmlns;
  ServiceContentRequest Method;
};

struct APIVersionRequest {  // <Envelope>
  std::string Xmlns;
  SoapBody Body;
};

struct ServiceContentAbout {
  std::string name, fullName, vendor, version, build, localeVersion, localeBuild, osType,
      productLineId, apiType, apiVersion;
};

struct ServiceContentProperties {
  TypeValue rootFolder, propertyCollector, viewManager;
  ServiceContentAbout about;
  TypeValue setting, userDirectory, sessionManager, authorizationManager, perfManager, eventManager,
      taskManager, accountManager, diagnosticManager, licenseManager, searchIndex, fileManager,
      virtualDiskManager;
};

struct ServiceContentResponse {
  std::string XMLName;  // the root element's name
  ServiceContentProperties Properties;
};

// The request for ServiceInstance in the SOAP 1.1 envelope namespace.
APIVersionRequest NewAPIVersionRequest();

// The document, attributes left out when empty.
std::string MarshalAPIVersionRequest(const APIVersionRequest& request);

// Reads Body/RetrieveServiceContentResponse/returnval; a missing path (a
// fault answer, say) leaves the properties empty. Only malformed XML fails.
runtime::Result<ServiceContentResponse> UnmarshalServiceContentResponse(const std::string& body);

}  // namespace vmwp::vmware
