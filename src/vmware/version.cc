#include "vmware/version.h"

#include <charconv>
#include <optional>

#include <pugixml.hpp>

#include "logger/logger.h"
#include "runtime/sprintf.h"
#include "vim/url.h"
#include "vim/xml.h"
#include "vmware/probe_client.h"

namespace vmwp::vmware {

const std::vector<std::pair<vimVersions, clientFactory>>& FactoryTable() {
  static const std::vector<std::pair<vimVersions, clientFactory>> table = {
      {vimVersions{5.0f, 9.0f}, &newModernClientService},
  };
  return table;
}

runtime::Result<float> transformVersion(std::string_view version) {
  if (version.size() < 3) {
    return runtime::Errorf("version %q is too short to read a major and minor number", version);
  }
  // Only the first three characters count: "6.7.3" is cut to "6.7" and gives 6.7.
  std::string_view head = version.substr(0, 3);
  float v = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), v);
  // from_chars stops at the first character it cannot use and still reports success, so the end is
  // checked too: "6.x" would otherwise pass as 6.
  if (ec != std::errc() || end != head.data() + head.size()) {
    return runtime::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", head);
  }
  return v;
}

runtime::Result<float> extractSupportedVersion(std::string_view body, std::string* note) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
  // An answer without any element ends before the document starts.
  if (parsed.status == pugi::status_no_document_element) return runtime::Error::New("EOF");
  if (!parsed) {
    return runtime::Errorf("XML syntax error at offset %d: %s", static_cast<int64_t>(parsed.offset),
                           parsed.description());
  }
  pugi::xml_node root = doc.document_element();
  if (!root) return runtime::Error::New("EOF");
  if (vim::LocalName(root) != "namespaces") {
    return runtime::Errorf("expected element type <namespaces> but have <%s>",
                           vim::LocalName(root));
  }
  pugi::xml_node first = vim::Child(root, "namespace");
  if (!first) return runtime::Error::New("no <namespace> elements are available in XML response");
  const std::string_view text = vim::Child(first, "version").text().get();
  runtime::Result<float> version = transformVersion(text);
  if (version.ok()) return version;
  std::optional<float> best;
  std::string_view best_text;
  for (pugi::xml_node prior = vim::Child(vim::Child(first, "priorVersions"), "version"); prior;
       prior = vim::NextSame(prior)) {
    runtime::Result<float> v = transformVersion(prior.text().get());
    if (v.ok() && (!best || *v > *best)) {
      best = *v;
      best_text = prior.text().get();
    }
  }
  if (!best) return version;
  if (note != nullptr) {
    *note = runtime::Sprintf(
        "version %q is not a number; %s, the highest of its prior versions, "
        "applies",
        text, best_text);
  }
  return *best;
}

runtime::Result<float> getHostVersion(const runtime::Context& ctx, const vim::TlsSettings& tls,
                                      const std::string& address) {
  const std::string url = "https://" + vim::UrlHost(address) + "/sdk/vimServiceVersions.xml";
  auto response = getClient(tls).Get(ctx, url);
  if (!response.ok()) {
    return runtime::Errorf("failed to call URL '%s' - %s", url, response.error().Text());
  }
  if (response->status >= 400) {
    return runtime::Errorf("bad response from URL '%s' - %s", url, response->status_line);
  }
  if (response->body_error) {
    return runtime::Errorf("cannot get response from URL '%s' - %s", url,
                           response->body_error.Text());
  }
  std::string note;
  runtime::Result<float> version = extractSupportedVersion(response->body, &note);
  if (!note.empty()) logger::Get()->Info(logger::kNoTxid, "API version of %s: %s", address, note);
  return version;
}

}  // namespace vmwp::vmware
