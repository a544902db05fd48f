// Decoding of a large property-collector answer: a synthetic
// RetrievePropertiesEx page of N virtual machines' "summary", shaped like a
// real server's (namespace-qualified xsi:type on every value, ~3 KB per VM).
//
// BM_StreamVmSummaries is the client's path: the answer fed to the response
// reader in pieces of libcurl's size, each object parsed alone and walked as
// a consumer does (object references, property names, value types, a few leaf
// texts), then dropped. pugixml_MB is the most pugixml held at once.
// BM_WholeVmSummaries parses the whole answer at once with the same walk,
// and BM_ExpatVmSummaries (when expat is installed) runs expat with namespace
// processing over the same pieces doing no more than counting: the two
// alternatives the streaming reader was chosen against.
// BM_StreamVmTyped is what a collector does with the same stream: each
// object decoded into a types::VirtualMachine as it arrives, the records
// kept, and with a second argument of 1 each object's document kept too, as
// a whole retrieval result keeps them. Per object: ns_per_VM, and
// allocs_per_VM (every operator new and every pugixml allocation, records
// included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#ifdef VMWP_HAVE_EXPAT
#include <expat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "vim/response.h"
#include "vim/retrieve_result.h"
#include "vim/types/vm.h"
#include "vim/xml.h"

// Every allocation of the process, counted for allocs_per_VM. The
// replacements pair malloc with free themselves, which g++ cannot tell once
// they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Shared by the replaced operator new and by CountingAlloc, and only ever raised. A reader takes
// the difference of two loads, as BM_StreamVmTyped does. It sits outside vmwp::vim because the
// global operators below need it.
std::atomic<size_t> g_allocations{0};
}  // namespace

// The standard array form forwards to this one, so arrays are counted too. A size of 0 asks malloc
// for 1 byte, since malloc(0) may return null and that would be thrown as bad_alloc. Relaxed order
// is enough for a count that orders no other memory.
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free. The sized form below is the one a compiler may call when it knows the object's size.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace vmwp::vim {
namespace {

// Bytes pugixml holds now, and the most it has held since the last reset. Set these to zero only
// while no counted pugixml block is alive: a block freed after the reset would take g_live below
// zero, and an unsigned counter wraps to a huge value.
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

// Installed as pugixml's allocator. It calls malloc directly, so it must raise g_allocations
// itself or pugixml's share would be absent from allocs_per_VM. Null is passed back rather than
// thrown, which is how pugixml expects to learn of a failed allocation.
void* CountingAlloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size);
  if (p) {
    // The usable size is counted, not the requested one, because CountingFree gets no size and
    // must subtract exactly what was added here.
    size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_peak.load();
    // Raises the peak without losing a higher value from another thread: a failed exchange reloads
    // peak, and the loop ends once it is at least live. With live 300 and peak 200 it stores 300;
    // with live 150 it does nothing.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}

void CountingFree(void* p) {
  // The size has to be read before the block is freed.
  if (p) g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

std::string VmSummary(int i) {
  const std::string id = std::to_string(i);
  return R"(<objects><obj type="VirtualMachine">vm-)" + id +
         R"(</obj><propSet><name>summary</name><val xmlns:XMLSchema-instance="http://www.w3.org/2001/XMLSchema-instance" XMLSchema-instance:type="VirtualMachineSummary">)"
         R"(<vm type="VirtualMachine">vm-)" +
         id +
         R"(</vm><runtime><device><runtimeState XMLSchema-instance:type="VirtualMachineDeviceRuntimeInfoVirtualEthernetCardRuntimeState"><vmDirectPathGen2Active>false</vmDirectPathGen2Active><vmDirectPathGen2InactiveReasonOther>vmNptIncompatibleNetwork</vmDirectPathGen2InactiveReasonOther></runtimeState><key>4000</key></device>)"
         R"(<host type="HostSystem">host-12</host><connectionState>connected</connectionState><powerState>poweredOn</powerState><faultToleranceState>notConfigured</faultToleranceState><toolsInstallerMounted>false</toolsInstallerMounted><bootTime>2024-03-01T10:11:12.123456Z</bootTime><suspendInterval>0</suspendInterval><maxCpuUsage>4788</maxCpuUsage><maxMemoryUsage>8192</maxMemoryUsage><numMksConnections>0</numMksConnections><recordReplayState>inactive</recordReplayState><onlineStandby>false</onlineStandby><consolidationNeeded>false</consolidationNeeded><paused>false</paused><snapshotInBackground>false</snapshotInBackground></runtime>)"
         R"(<guest><guestId>rhel8_64Guest</guestId><guestFullName>Red Hat Enterprise Linux 8 (64-bit)</guestFullName><toolsStatus>toolsOk</toolsStatus><toolsVersionStatus>guestToolsCurrent</toolsVersionStatus><toolsVersionStatus2>guestToolsCurrent</toolsVersionStatus2><toolsRunningStatus>guestToolsRunning</toolsRunningStatus><hostName>app-)" +
         id + R"(.corp.example.com</hostName><ipAddress>10.20.)" + std::to_string(i / 250) + "." +
         std::to_string(i % 250) +
         R"(</ipAddress><hwVersion>vmx-19</hwVersion></guest>)"
         R"(<config><name>app-)" +
         id + R"(</name><template>false</template><vmPathName>[datastore1] app-)" + id + "/app-" +
         id +
         R"(.vmx</vmPathName><memorySizeMB>8192</memorySizeMB><cpuReservation>0</cpuReservation><memoryReservation>0</memoryReservation><numCpu>2</numCpu><numEthernetCards>1</numEthernetCards><numVirtualDisks>2</numVirtualDisks><uuid>4217a1b2-c3d4-e5f6-0718-293a4b5c6d7e</uuid><instanceUuid>50171234-5678-9abc-def0-123456789abc</instanceUuid><guestId>rhel8_64Guest</guestId><guestFullName>Red Hat Enterprise Linux 8 (64-bit)</guestFullName><annotation>owner: team &amp; ops &lt;ops@example.com&gt;</annotation><installBootRequired>false</installBootRequired><tpmPresent>false</tpmPresent><numVmiopBackings>0</numVmiopBackings><hwVersion>vmx-19</hwVersion></config>)"
         R"(<storage><committed>21474836480</committed><uncommitted>10737418240</uncommitted><unshared>21474836480</unshared><timestamp>2024-03-05T08:00:00.5Z</timestamp></storage>)"
         R"(<quickStats><overallCpuUsage>143</overallCpuUsage><overallCpuDemand>143</overallCpuDemand><overallCpuReadiness>0</overallCpuReadiness><guestMemoryUsage>819</guestMemoryUsage><hostMemoryUsage>8230</hostMemoryUsage><guestHeartbeatStatus>green</guestHeartbeatStatus><distributedCpuEntitlement>143</distributedCpuEntitlement><distributedMemoryEntitlement>2048</distributedMemoryEntitlement><staticCpuEntitlement>2394</staticCpuEntitlement><staticMemoryEntitlement>8273</staticMemoryEntitlement><grantedMemory>8192</grantedMemory><privateMemory>8148</privateMemory><sharedMemory>0</sharedMemory><swappedMemory>0</swappedMemory><balloonedMemory>0</balloonedMemory><consumedOverheadMemory>38</consumedOverheadMemory><ftLogBandwidth>-1</ftLogBandwidth><ftSecondaryLatency>-1</ftSecondaryLatency><ftLatencyStatus>gray</ftLatencyStatus><compressedMemory>0</compressedMemory><uptimeSeconds>432000</uptimeSeconds><ssdSwappedMemory>0</ssdSwappedMemory><activeMemory>327</activeMemory></quickStats>)"
         R"(<overallStatus>green</overallStatus><customValue><key>101</key><value XMLSchema-instance:type="CustomFieldStringValue">prod</value></customValue></val></propSet></objects>)";
}

// The nesting here must agree with the element paths the benchmarks below spell out, from Envelope
// down to objects. With vms = 0 the returnval is simply empty.
std::string Answer(int vms) {
  std::string body =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<soapenv:Envelope xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
      R"(<soapenv:Body><RetrievePropertiesExResponse xmlns="urn:vim25"><returnval>)";
  for (int i = 0; i < vms; ++i) body += VmSummary(i);
  body += "</returnval></RetrievePropertiesExResponse></soapenv:Body></soapenv:Envelope>";
  return body;
}

// libcurl hands the body over in pieces of at most this size.
constexpr size_t kPiece = 16 * 1024;

// Sums lengths so that the reads have a result the compiler cannot drop. For VM 7 that is 4 for
// "vm-7", 21 for the type VirtualMachineSummary, 7 for "summary", 9 for "poweredOn" and 5 for
// "app-7": 46 in all. The streaming and whole-answer benchmarks share it, so they differ in
// parsing and not in what is read.
size_t Walk(const ObjectContent& o) {
  size_t checksum = o.obj.value.size();
  for (const Property& p : o.propSet) {
    checksum += XsiType(p.val).size() + p.name.size();
    pugi::xml_node runtime = Child(p.val, "runtime");
    checksum += ChildText(runtime, "powerState").size();
    checksum += ChildText(Child(p.val, "config"), "name").size();
  }
  return checksum;
}

// Call it after the timing loop, when the iteration count is final. range(0) must be the number of
// VMs per iteration. A pugixml_peak of 0 comes from the callers that do not measure it, not from a
// parse that needed no memory.
void Report(benchmark::State& state, const std::string& answer, size_t pugixml_peak) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
  state.counters["answer_MB"] = static_cast<double>(answer.size()) / 1e6;
  state.counters["pugixml_MB"] = static_cast<double>(pugixml_peak) / 1e6;
  // The library multiplies this by the iterations and divides by the time: 2000 VMs over 10
  // iterations in 0.5 s show as 40000 VMs/s.
  state.counters["VMs/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                               benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StreamVmSummaries(benchmark::State& state) {
  // The hooks are global to pugixml, so they go in before the first document is made and come out
  // after the loop, when the last one is gone.
  pugi::set_memory_management_functions(&CountingAlloc, &CountingFree);
  const std::string answer = Answer(static_cast<int>(state.range(0)));
  size_t checksum = 0;
  size_t peak_overhead = 0;
  for (auto _ : state) {
    // Each iteration measures its own peak, and the reset stays out of the measured time.
    state.PauseTiming();
    g_live = 0;
    g_peak = 0;
    state.ResumeTiming();

    // The callback runs for each element found at this path. It leaves its document pointer
    // unnamed and keeps no copy, so nothing here prolongs an object's life beyond its walk, and
    // pugixml_MB shows the cost of streaming alone.
    ElementStream stream{
        {"Envelope", "Body", "RetrievePropertiesExResponse", "returnval", "objects"},
        [&](std::shared_ptr<const Document>, pugi::xml_node node) {
          checksum += Walk(DecodeObjectContent(node));
          return true;
        }};
    ResponseReader reader("RetrievePropertiesEx", "https://h/sdk", std::move(stream));
    for (size_t at = 0; at < answer.size(); at += kPiece) {
      // Pieces end wherever 16 KB falls, even inside a tag. substr clips the last one: 40000 bytes
      // go in as 16384, 16384 and 7232.
      reader.Feed(std::string_view(answer).substr(at, kPiece));
    }
    auto response = reader.Finish(200, "OK");
    // The loop does not look at what Feed makes of a piece, so this is the one check that the
    // answer was read without error.
    if (!response.ok()) {
      state.SkipWithError(response.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(checksum);
    peak_overhead = g_peak.load();
  }
  pugi::set_memory_management_functions(&std::malloc, &std::free);
  Report(state, answer, peak_overhead);
}

void BM_WholeVmSummaries(benchmark::State& state) {
  pugi::set_memory_management_functions(&CountingAlloc, &CountingFree);
  const std::string answer = Answer(static_cast<int>(state.range(0)));
  size_t checksum = 0;
  size_t peak_overhead = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is made with the clock stopped. It lives in a std::string, outside the counting
    // hooks, so pugixml_MB covers the parsed tree but not the text it points into.
    std::string text = answer;  // the in-place parse consumes its buffer
    g_live = 0;
    g_peak = 0;
    state.ResumeTiming();

    pugi::xml_document doc;
    // Escapes and CDATA only: the line-end and attribute white-space conversions of pugixml's
    // default options stay off.
    if (!doc.load_buffer_inplace(text.data(), text.size(),
                                 pugi::parse_escapes | pugi::parse_cdata)) {
      state.SkipWithError("parse");
      break;
    }
    pugi::xml_node returnval = Child(
        Child(Child(doc.document_element(), "Body"), "RetrievePropertiesExResponse"), "returnval");
    // The tree of the whole answer stays alive until the iteration ends, so the peak grows with
    // the number of VMs.
    for (pugi::xml_node o = Child(returnval, "objects"); o; o = NextSame(o)) {
      checksum += Walk(DecodeObjectContent(o));
    }
    benchmark::DoNotOptimize(checksum);
    peak_overhead = g_peak.load();
  }
  pugi::set_memory_management_functions(&std::malloc, &std::free);
  Report(state, answer, peak_overhead);
}

// Unlike the two benchmarks above, this never stops the clock: from the second iteration on,
// releasing the previous iteration's records and documents is part of ns_per_VM.
void BM_StreamVmTyped(benchmark::State& state) {
  pugi::set_memory_management_functions(&CountingAlloc, &CountingFree);
  const std::string answer = Answer(static_cast<int>(state.range(0)));
  const bool keep = state.range(1) != 0;
  std::vector<types::VirtualMachine> vms;
  std::vector<std::shared_ptr<const Document>> kept;
  size_t allocations = 0;
  for (auto _ : state) {
    // Giving up the capacity as well makes each iteration grow its vectors from nothing, so their
    // allocations are counted every time and not just in the first.
    vms.clear();
    vms.shrink_to_fit();
    kept.clear();
    kept.shrink_to_fit();
    const size_t before = g_allocations.load();
    ElementStream stream{
        {"Envelope", "Body", "RetrievePropertiesExResponse", "returnval", "objects"},
        [&](std::shared_ptr<const Document> doc, pugi::xml_node node) {
          // node points into the document, and stays valid after the move because kept then owns
          // it. Without keep, the parameter holds it until the callback returns.
          if (keep) kept.push_back(std::move(doc));
          // The record is appended empty and decoded in place, so no finished record is copied in.
          // The reference from emplace_back is used only within this call, as the next append may
          // move the elements.
          return !DecodeProperties(DecodeObjectContent(node), vms.emplace_back(), PropertyOfValue);
        }};
    ResponseReader reader("RetrievePropertiesEx", "https://h/sdk", std::move(stream));
    for (size_t at = 0; at < answer.size(); at += kPiece) {
      reader.Feed(std::string_view(answer).substr(at, kPiece));
    }
    auto response = reader.Finish(200, "OK");
    // The count catches an answer that reads without error but delivers too few objects, such as
    // 1999 of 2000.
    if (!response.ok() || vms.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("decode");
      break;
    }
    allocations += g_allocations.load() - before;
    benchmark::DoNotOptimize(vms.data());
  }
  pugi::set_memory_management_functions(&std::malloc, &std::free);
  const double objects = static_cast<double>(state.iterations() * state.range(0));
  state.counters["allocs_per_VM"] = static_cast<double>(allocations) / objects;
  // The rate divides by the seconds and the inversion turns it over, giving time / (objects *
  // 1e-9). For 20000 objects in 0.4 s that is 20000 ns each.
  state.counters["ns_per_VM"] =
      benchmark::Counter(objects * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Report(state, answer, 0);
}

BENCHMARK(BM_StreamVmSummaries)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeVmSummaries)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
// The second argument is keep: the two runs at 2000 VMs differ only in whether the documents are
// held, so their difference is the price of holding them.
BENCHMARK(BM_StreamVmTyped)
    ->Args({500, 0})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);

#ifdef VMWP_HAVE_EXPAT
// Totals over all iterations, used only to give the handlers some work with a visible result.
struct ExpatCount {
  size_t elements = 0;
  size_t text = 0;
};

void BM_ExpatVmSummaries(benchmark::State& state) {
  const std::string answer = Answer(static_cast<int>(state.range(0)));
  ExpatCount count;
  for (auto _ : state) {
    // A parser reads one document, so each iteration makes its own and its creation is timed.
    // Names reach the handler as namespace, a space, then the local name.
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(parser, &count);
    XML_SetStartElementHandler(parser, [](void* user, const XML_Char*, const XML_Char**) {
      ++static_cast<ExpatCount*>(user)->elements;
    });
    // Expat may deliver one run of text in several calls, at a piece boundary for example. Adding
    // up lengths gives the same total however it is split.
    XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char*, int len) {
      static_cast<ExpatCount*>(user)->text += static_cast<size_t>(len);
    });
    bool ok = true;
    for (size_t at = 0; ok && at < answer.size(); at += kPiece) {
      // XML_Parse takes a bare pointer and length, so the last piece must be cut to size here.
      size_t n = std::min(kPiece, answer.size() - at);
      ok = XML_Parse(parser, answer.data() + at, static_cast<int>(n), 0) == XML_STATUS_OK;
    }
    // The empty final call tells expat that the input is over; a document with elements still open
    // fails here and not in the loop.
    ok = ok && XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
    // Freed before the check, so the error path releases the parser too.
    XML_ParserFree(parser);
    if (!ok) {
      state.SkipWithError("expat");
      break;
    }
    benchmark::DoNotOptimize(count);
  }
  Report(state, answer, 0);
}

BENCHMARK(BM_ExpatVmSummaries)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace vmwp::vim
