// API version detection of a host watched directly, and the table of
// client constructors by supported version range.
//
// The probe reads /sdk/vimServiceVersions.xml without logging in:
//   <namespaces version="1.0">
//     <namespace><name>urn:vim25</name><version>8.0.3.0</version>...</namespace>
//   </namespaces>
// The first namespace is the one a host serves its main API under; the
// first three characters of its version make the number compared ("8.0",
// "6.7", "10." for 10.0).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/transport.h"
#include "vmware/new_client.h"

namespace vmwp::vmware {

struct vimVersions {
  float minVersion = 0;
  float maxVersion = 0;
  // Both bounds count as inside.
  bool match(float v) const { return minVersion <= v && v <= maxVersion; }
};

// Built once; one range, 5.0 to 9.0, served by newModernClientService.
const std::vector<std::pair<vimVersions, clientFactory>>& FactoryTable();

// "8.0.3.0" -> 8.0. Texts shorter than three characters are refused.
runtime::Result<float> transformVersion(std::string_view version);

// When the first namespace's version does not start with a number (a
// vCenter 8.0.3 answers "uA046D008"), the highest of its priorVersions that
// does is taken instead, and `note` (when given) says which.
runtime::Result<float> extractSupportedVersion(std::string_view body, std::string* note = nullptr);

// GET https://<address>/sdk/vimServiceVersions.xml through the shared probe
// client of `tls`; `ctx` bounds the call besides the
// client's own time-outs. A version taken from priorVersions is logged.
runtime::Result<float> getHostVersion(const runtime::Context& ctx, const vim::TlsSettings& tls,
                                      const std::string& address);

}  // namespace vmwp::vmware
