// The header keys the plugin exchanges with the agent core and the decipher
// service. The agent core matches them byte for byte, so the spelling here
// (including case) is part of the wire contract.
#pragma once

#include <string_view>

namespace vmwp::protocol {

// Transaction identifier of the unit of work; read back from decipher answers.
inline constexpr std::string_view kRequestID = "X-Request-Id";
// The managed host's UUID.
inline constexpr std::string_view kEsxiHostID = "Lumora-Esxi-Host-Id";
// The host's registration ID at the platform.
inline constexpr std::string_view kRegID = "Lumora-Regid";
// The host's address; also the delivery service's checksum key.
inline constexpr std::string_view kIPAddress = "Lumora-Ipaddress";
// Broker path of a data kind.
inline constexpr std::string_view kPluginBrokerPath = "Lumora-Plugin-Broker-Path";
// "true" on heartbeats and de-registrations.
inline constexpr std::string_view kPluginForceSend = "Lumora-Plugin-Force-Send";
// "POST" for a heartbeat, "DELETE" for a de-registration.
inline constexpr std::string_view kCommunicationMethod = "Lumora-Communication-Method";
// Heartbeat counter in decimal.
inline constexpr std::string_view kPlatformHeartbeatCounter = "Lumora-Platform-Heartbeat-Counter";
// "UninstalledEndpoint" on de-registrations.
inline constexpr std::string_view kAgentDeleteSource = "Lumora-Agent-Delete-Source";
// Time of a de-registration.
inline constexpr std::string_view kAgentDeleteTimestamp = "Lumora-Agent-Delete-Timestamp";
// Configured web-function name of the host-list call.
inline constexpr std::string_view kPluginWebFunctionName = "Lumora-Plugin-Web-Function-Name";
// Configured provider name of the host-list call.
inline constexpr std::string_view kPluginProviderName = "Lumora-Plugin-Provider-Name";
// Managed-host key of a vCenter.
inline constexpr std::string_view kVcenterID = "Lumora-Vcenter-Id";
// Error text of a failed response.
inline constexpr std::string_view kPluginErrorCode = "Lumora-Plugin-Error-Code";
// Set to "text/plain" on error responses.
inline constexpr std::string_view kContentType = "Content-Type";

}  // namespace vmwp::protocol
