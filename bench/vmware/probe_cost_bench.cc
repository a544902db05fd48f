// What one health probe costs this process, by the connection it finds:
// a kept-alive one to the same host, or a new TCP and TLS connection (with
// the TLS session of an earlier one resumed, or a full handshake), and what
// building one OpenSSL context costs alone (libcurl builds one for every new
// connection).
//
//   build/bench/vmware/vmware_probe_cost_bench [PROBES (2000)] [HOSTS (40)]
//
// HOSTS in-process fronts on 127.0.0.1 answer the probe; CPU is the probing
// thread's own (the fronts' threads are not counted), user and system.
// Verification stays on against the test CA. It measures; it asserts nothing.

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "support/test_tls.h"
#include "vmware/probe_client.h"
#include "vsphere_front/front.h"

namespace {

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Row(const char* what, int n, double seconds, int failures) {
  std::printf("| %s | %d | %.1f us | %d |\n", what, n, seconds / n * 1e6, failures);
}

// Handshakes done and, of them, resumed ones, counted through each new
// connection's context.
int handshakes = 0, resumed = 0;

CURLcode CountHandshakes(CURL*, void* ctx, void*) {
  SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(ctx), [](const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
      ++handshakes;
      resumed += SSL_session_reused(const_cast<SSL*>(ssl)) ? 1 : 0;
    }
  });
  return CURLE_OK;
}

// Raw libcurl, one easy handle per probe on a share handle as the probe
// client's pool has it, with or without TLS session resumption; every probe
// on a new connection.
double RawProbes(const std::vector<std::string>& urls, const std::string& ca, int n, bool resume,
                 int* failures) {
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  const double t0 = ThreadCpuSeconds();
  for (int i = 0; i < n; ++i) {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_URL, urls[i % urls.size()].c_str());
    curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, resume ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &CountHandshakes);
    curl_easy_setopt(
        e, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t k, void*) { return s * k; });
    long status = 0;
    if (curl_easy_perform(e) != CURLE_OK ||
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
      ++*failures;
    }
    curl_easy_cleanup(e);
  }
  const double t = ThreadCpuSeconds() - t0;
  curl_share_cleanup(share);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vmwp;
  const int probes = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int hosts = argc > 2 ? std::atoi(argv[2]) : 40;
  auto tls = testsupport::LoadTestTls();
  if (!tls.ok()) {
    std::fprintf(stderr, "%s\n", tls.error().Text().c_str());
    return 1;
  }
  std::vector<std::unique_ptr<tools::VsphereFront>> fronts;
  std::vector<std::string> urls;
  for (int i = 0; i < hosts; ++i) {
    tools::VsphereFrontOptions o;
    o.cert_file = tls->cert_file;
    o.key_file = tls->key_file;
    o.ca_file = tls->ca_file;
    auto front = tools::VsphereFront::Start(o);
    if (!front.ok()) {
      std::fprintf(stderr, "%s\n", front.error().Text().c_str());
      return 1;
    }
    urls.push_back("https://" + (*front)->address() + "/sdk/vimService.wsdl");
    fronts.push_back(std::move(front).value());
  }

  vim::TlsSettings trust;
  trust.caFile = tls->ca_file;
  vmware::ProbeSettings settings;
  settings.tls = trust;
  vmware::ProbeClient client(settings);
  const runtime::Context ctx = runtime::Context::Background();
  auto probe = [&](const std::string& url) {
    auto r = client.Get(ctx, url);
    return r.ok() && r->status == 200;
  };
  // Every host once, so that each has a TLS session to resume.
  for (const auto& url : urls) probe(url);

  std::printf("| probe | probes | CPU per probe | failures |\n|---|---|---|---|\n");
  int failures = 0;
  double t0 = ThreadCpuSeconds();
  for (int i = 0; i < probes; ++i) failures += probe(urls[0]) ? 0 : 1;
  Row("probe client, same host (kept connection)", probes, ThreadCpuSeconds() - t0, failures);

  failures = 0;
  t0 = ThreadCpuSeconds();
  for (int i = 0; i < probes; ++i) failures += probe(urls[i % urls.size()]) ? 0 : 1;
  Row("probe client, hosts in turn", probes, ThreadCpuSeconds() - t0, failures);

  const int raw = probes / 4;
  for (bool resume : {true, false}) {
    failures = handshakes = resumed = 0;
    const double t = RawProbes(urls, tls->ca_file, raw, resume, &failures);
    const std::string what = std::string("raw libcurl, new connection, ") +
                             (resume ? "sessions kept" : "no session cache") + " (" +
                             std::to_string(resumed) + " of " + std::to_string(handshakes) +
                             " handshakes resumed)";
    Row(what.c_str(), raw, t, failures);
  }

  t0 = ThreadCpuSeconds();
  for (int i = 0; i < probes; ++i) SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
  Row("SSL_CTX_new and free alone", probes, ThreadCpuSeconds() - t0, 0);
  return 0;
}
