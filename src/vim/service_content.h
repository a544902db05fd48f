// The service content of an endpoint: the references to its managers and
// what the server says about itself.
//
// References the server does not offer (an ESXi host has no view of
// licences, searches ... of a vCenter) stay empty; test with empty().
#pragma once

#include <string>

#include <pugixml.hpp>

#include "vim/moref.h"

namespace vmwp::vim {

struct AboutInfo {
  std::string name;
  std::string fullName;
  std::string vendor;
  std::string version;
  std::string build;
  std::string localeVersion;
  std::string localeBuild;
  std::string osType;
  std::string productLineId;
  std::string apiType;  // "HostAgent" or "VirtualCenter"
  std::string apiVersion;
  std::string instanceUuid;
  std::string licenseProductName;
  std::string licenseProductVersion;
};

struct ServiceContent {
  ManagedObjectReference rootFolder;
  ManagedObjectReference propertyCollector;
  ManagedObjectReference viewManager;
  AboutInfo about;
  ManagedObjectReference setting;
  ManagedObjectReference userDirectory;
  ManagedObjectReference sessionManager;
  ManagedObjectReference authorizationManager;
  ManagedObjectReference serviceManager;
  ManagedObjectReference perfManager;
  ManagedObjectReference scheduledTaskManager;
  ManagedObjectReference alarmManager;
  ManagedObjectReference eventManager;
  ManagedObjectReference taskManager;
  ManagedObjectReference extensionManager;
  ManagedObjectReference customizationSpecManager;
  ManagedObjectReference customFieldsManager;
  ManagedObjectReference accountManager;
  ManagedObjectReference diagnosticManager;
  ManagedObjectReference licenseManager;
  ManagedObjectReference searchIndex;
  ManagedObjectReference fileManager;
  ManagedObjectReference virtualDiskManager;
  ManagedObjectReference ovfManager;
  ManagedObjectReference dvSwitchManager;

  bool IsVCenter() const { return about.apiType == "VirtualCenter"; }
};

// Reads an AboutInfo element (content.about, or a property value of that
// type). Absent children leave their fields empty.
AboutInfo DecodeAboutInfo(pugi::xml_node node);

// Reads the <returnval> of RetrieveServiceContent.
ServiceContent DecodeServiceContent(pugi::xml_node node);

}  // namespace vmwp::vim
