/*
 * Decodes the service content: the server's description of itself and the references to its
 * managers. DecodeServiceContent walks the child elements once, leaves <about> to DecodeAboutInfo
 * and looks up the others in a table of names and members. Elements neither function knows are
 * skipped, and members without an element keep their initial value, so callers must expect empty
 * ones.
 */
#include "vim/service_content.h"

#include "vim/xml.h"

namespace vmwp::vim {

AboutInfo DecodeAboutInfo(pugi::xml_node node) {
  AboutInfo a;
  // One pass over the children; the schema's order is not relied on.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = LocalName(c);
    // Stays null for a name the chain below does not list, and such an element is then ignored.
    std::string* field = nullptr;
    if (name == "name")
      field = &a.name;
    else if (name == "fullName")
      field = &a.fullName;
    else if (name == "vendor")
      field = &a.vendor;
    else if (name == "version")
      field = &a.version;
    else if (name == "build")
      field = &a.build;
    else if (name == "localeVersion")
      field = &a.localeVersion;
    else if (name == "localeBuild")
      field = &a.localeBuild;
    else if (name == "osType")
      field = &a.osType;
    else if (name == "productLineId")
      field = &a.productLineId;
    else if (name == "apiType")
      field = &a.apiType;
    else if (name == "apiVersion")
      field = &a.apiVersion;
    else if (name == "instanceUuid")
      field = &a.instanceUuid;
    else if (name == "licenseProductName")
      field = &a.licenseProductName;
    else if (name == "licenseProductVersion")
      field = &a.licenseProductVersion;
    // The text is copied into the string, so the result does not depend on the document's
    // lifetime. An empty element gives an empty string, and of a repeated one the last counts.
    if (field) *field = c.text().get();
  }
  return a;
}

ServiceContent DecodeServiceContent(pugi::xml_node node) {
  ServiceContent sc;
  // Pairs an element name with the member it fills. The pointer to member is bound to no
  // particular object, which lets the table be constant and shared by all calls.
  struct Slot {
    std::string_view name;
    ManagedObjectReference ServiceContent::*ref;
  };
  // A further reference needs a member in ServiceContent and a row here; the loop below stays as
  // it is. The names must match the XML exactly, including case.
  static constexpr Slot kSlots[] = {
      {"rootFolder", &ServiceContent::rootFolder},
      {"propertyCollector", &ServiceContent::propertyCollector},
      {"viewManager", &ServiceContent::viewManager},
      {"setting", &ServiceContent::setting},
      {"userDirectory", &ServiceContent::userDirectory},
      {"sessionManager", &ServiceContent::sessionManager},
      {"authorizationManager", &ServiceContent::authorizationManager},
      {"serviceManager", &ServiceContent::serviceManager},
      {"perfManager", &ServiceContent::perfManager},
      {"scheduledTaskManager", &ServiceContent::scheduledTaskManager},
      {"alarmManager", &ServiceContent::alarmManager},
      {"eventManager", &ServiceContent::eventManager},
      {"taskManager", &ServiceContent::taskManager},
      {"extensionManager", &ServiceContent::extensionManager},
      {"customizationSpecManager", &ServiceContent::customizationSpecManager},
      {"customFieldsManager", &ServiceContent::customFieldsManager},
      {"accountManager", &ServiceContent::accountManager},
      {"diagnosticManager", &ServiceContent::diagnosticManager},
      {"licenseManager", &ServiceContent::licenseManager},
      {"searchIndex", &ServiceContent::searchIndex},
      {"fileManager", &ServiceContent::fileManager},
      {"virtualDiskManager", &ServiceContent::virtualDiskManager},
      {"ovfManager", &ServiceContent::ovfManager},
      {"dvSwitchManager", &ServiceContent::dvSwitchManager},
  };
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = LocalName(c);
    // Handled apart from the table because it fills an AboutInfo, while each slot points to a
    // ManagedObjectReference.
    if (name == "about") {
      sc.about = DecodeAboutInfo(c);
      continue;
    }
    for (const Slot& slot : kSlots) {
      if (slot.name == name) {
        // For <taskManager> the matching row makes this an assignment to sc.taskManager. The
        // search ends there, as each name has one row.
        sc.*slot.ref = DecodeMoRef(c);
        break;
      }
    }
  }
  return sc;
}

}  // namespace vmwp::vim
