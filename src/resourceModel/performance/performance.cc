/*
 * Maps the performance structs to JSON, with PerformanceCollection as the root that the other
 * records hang from. Each JsonRecord() builds a static table on its first call, which C++
 * guarantees to happen once even with several threads, and returns a reference to it from then on.
 * No entry carries an omit flag, so the set of keys in a record is the same whether or not its
 * members were filled. An entry ties a key to a member by pointer, and a new member is not sent
 * until it gets an entry here.
 */
#include "resourceModel/performance/performance.h"

namespace vmwp::resourceModel::performance {

using json::Field;

// One table serves cores, processors and processor groups alike, since all three embed this
// metric. A key added here therefore shows up at each of the three levels.
const json::Record<PerformanceProcessorMetric>& PerformanceProcessorMetric::JsonRecord() {
  using M = PerformanceProcessorMetric;
  static const json::Record<M> r(
      Field("numOfProcesses", &M::NumOfProcesses), Field("percentIOTime", &M::PercentIOTime),
      Field("percentIdleTime", &M::PercentIdleTime),
      Field("percentInterruptTime", &M::PercentInterruptTime),
      Field("percentSystemTime", &M::PercentSystemTime),
      Field("percentUserTime", &M::PercentUserTime), Field("percentUtil", &M::PercentUtil),
      Field("interruptsPerSec", &M::InterruptsPerSec),
      Field("processorQueueLength", &M::ProcessorQueueLength));
  return r;
}

// "metric" comes before "type" here and in the processor table, while the partition and storage
// tables put "type" first. Sorting the entries to match would reorder the output.
const json::Record<PerformanceProcessorCore>& PerformanceProcessorCore::JsonRecord() {
  using C = PerformanceProcessorCore;
  static const json::Record<C> r(Field("createTimeUTC", &C::CreateTimeUTC),
                                 Field("createdBy", &C::CreatedBy), Field("index", &C::Index),
                                 Field("name", &C::Name), Field("metric", &C::Metric),
                                 Field("type", &C::Type));
  return r;
}

// "cores" is the first key, ahead of the descriptive ones. "processorQueueLength" appears twice in
// the result: once at this level and once inside "metric", each from its own member.
const json::Record<PerformanceProcessor>& PerformanceProcessor::JsonRecord() {
  using P = PerformanceProcessor;
  static const json::Record<P> r(
      Field("cores", &P::Cores), Field("createTimeUTC", &P::CreateTimeUTC),
      Field("createdBy", &P::CreatedBy), Field("index", &P::Index), Field("name", &P::Name),
      Field("numOfCores", &P::NumOfCores), Field("metric", &P::Metric),
      Field("processorQueueLength", &P::ProcessorQueueLength), Field("type", &P::Type));
  return r;
}

// The group level: it adds the four endpoint, partner, client and site IDs, which single
// processors and cores do not carry, and lists its processors under "cpus".
const json::Record<PerformanceProcessors>& PerformanceProcessors::JsonRecord() {
  using P = PerformanceProcessors;
  static const json::Record<P> r(
      Field("createTimeUTC", &P::CreateTimeUTC), Field("createdBy", &P::CreatedBy),
      Field("index", &P::Index), Field("name", &P::Name), Field("type", &P::Type),
      Field("endpointID", &P::EndpointID), Field("partnerID", &P::PartnerID),
      Field("clientID", &P::ClientID), Field("siteID", &P::SiteID), Field("metric", &P::Metric),
      Field("cpus", &P::Cpus));
  return r;
}

// A flat record with no nested metric object, so its numbers sit next to the IDs. The values are
// written as stored: nothing here computes the in-use amount from the total and the available one,
// so the filler has to keep them consistent.
const json::Record<PerformanceMemory>& PerformanceMemory::JsonRecord() {
  using M = PerformanceMemory;
  static const json::Record<M> r(
      Field("createTimeUTC", &M::CreateTimeUTC), Field("createdBy", &M::CreatedBy),
      Field("index", &M::Index), Field("name", &M::Name), Field("type", &M::Type),
      Field("endpointID", &M::EndpointID), Field("partnerID", &M::PartnerID),
      Field("clientID", &M::ClientID), Field("siteID", &M::SiteID),
      Field("physicalTotalBytes", &M::PhysicalTotalBytes),
      Field("physicalInUseBytes", &M::PhysicalInUseBytes),
      Field("physicalAvailableBytes", &M::PhysicalAvailableBytes),
      Field("virtualTotalBytes", &M::VirtualTotalBytes),
      Field("virtualInUseBytes", &M::VirtualInUseBytes),
      Field("virtualAvailableBytes", &M::VirtualAvailableBytes),
      Field("percentCommittedInUseBytes", &M::PercentCommittedInUseBytes),
      Field("committedBytes", &M::CommittedBytes),
      Field("freeSystemPageTableEntriesBytes", &M::FreeSystemPageTableEntriesBytes),
      Field("poolNonPagedBytes", &M::PoolNonPagedBytes),
      Field("pagesPerSecondBytes", &M::PagesPerSecondBytes),
      Field("swapinPerSecondBytes", &M::SwapinPerSecondBytes),
      Field("swapoutPerSecondBytes", &M::SwapoutPerSecondBytes),
      Field("pagesOutputPerSec", &M::PagesOutputPerSec),
      Field("memoryBuffersInBytes", &M::MemoryBuffersInBytes),
      Field("memoryCachedInBytes", &M::MemoryCachedInBytes),
      Field("memorySharedInBytes", &M::MemorySharedInBytes));
  return r;
}

// Shared by a storage and its partitions. Space, times and completed operations all go out at both
// levels, so a level at which, for example, free space was not measured sends "freeSpaceBytes": 0.
const json::Record<PerformanceStorageMetric>& PerformanceStorageMetric::JsonRecord() {
  using M = PerformanceStorageMetric;
  static const json::Record<M> r(
      Field("idleTime", &M::IdleTime), Field("writeCompleted", &M::WriteCompleted),
      Field("writeTimeMs", &M::WriteTimeMs),
      Field("avgDiskWriteQueueLength", &M::AvgDiskWriteQueueLength),
      Field("avgDiskSecPerWrite", &M::AvgDiskSecPerWrite),
      Field("readCompleted", &M::ReadCompleted), Field("readTimeMs", &M::ReadTimeMs),
      Field("avgDiskReadQueueLength", &M::AvgDiskReadQueueLength),
      Field("avgDiskSecPerRead", &M::AvgDiskSecPerRead),
      Field("freeSpaceBytes", &M::FreeSpaceBytes), Field("usedSpaceBytes", &M::UsedSpaceBytes),
      Field("totalSpaceBytes", &M::TotalSpaceBytes), Field("diskTimeTotal", &M::DiskTimeTotal));
  return r;
}

// The innermost storage level. "mounted" and "driveType" have no unset state: a partition nobody
// filled reports false and 0.
const json::Record<PerformanceStoragePartition>& PerformanceStoragePartition::JsonRecord() {
  using P = PerformanceStoragePartition;
  static const json::Record<P> r(Field("createTimeUTC", &P::CreateTimeUTC),
                                 Field("createdBy", &P::CreatedBy), Field("index", &P::Index),
                                 Field("name", &P::Name), Field("type", &P::Type),
                                 Field("fileSystem", &P::FileSystem), Field("mounted", &P::Mounted),
                                 Field("mountPoint", &P::MountPoint),
                                 Field("driveType", &P::DriveType), Field("metric", &P::Metric));
  return r;
}

// Combines a metric for the storage as a whole with the list of its partitions. The metric is not
// summed up from that list; both are sent just as they were filled.
const json::Record<PerformanceStorage>& PerformanceStorage::JsonRecord() {
  using S = PerformanceStorage;
  static const json::Record<S> r(Field("createTimeUTC", &S::CreateTimeUTC),
                                 Field("createdBy", &S::CreatedBy), Field("index", &S::Index),
                                 Field("name", &S::Name), Field("type", &S::Type),
                                 Field("metric", &S::Metric), Field("partitions", &S::Partitions));
  return r;
}

// Groups storages and adds the IDs. Unlike the processor group it has neither "index" nor
// "metric", so code that handles both kinds of group can't rely on these keys.
const json::Record<PerformanceStorages>& PerformanceStorages::JsonRecord() {
  using S = PerformanceStorages;
  static const json::Record<S> r(Field("createTimeUTC", &S::CreateTimeUTC),
                                 Field("createdBy", &S::CreatedBy), Field("name", &S::Name),
                                 Field("type", &S::Type), Field("endpointID", &S::EndpointID),
                                 Field("partnerID", &S::PartnerID), Field("clientID", &S::ClientID),
                                 Field("siteID", &S::SiteID), Field("storages", &S::Storages));
  return r;
}

// Both percentages are floating-point members and are sent without rounding at this point.
const json::Record<PagingFileMetric>& PagingFileMetric::JsonRecord() {
  static const json::Record<PagingFileMetric> r(
      Field("percentUsage", &PagingFileMetric::PercentUsage),
      Field("percentPeakUsage", &PagingFileMetric::PercentPeakUsage));
  return r;
}

// The IDs and the name come before the time stamp here and in the system record, the reverse of
// the processor, memory and storage tables. "pagingFiles" is read from PagingFilesList.
const json::Record<PagingFiles>& PagingFiles::JsonRecord() {
  using P = PagingFiles;
  static const json::Record<P> r(
      Field("endpointID", &P::EndpointID), Field("partnerID", &P::PartnerID),
      Field("clientID", &P::ClientID), Field("siteID", &P::SiteID), Field("name", &P::Name),
      Field("createTimeUTC", &P::CreateTimeUTC), Field("createdBy", &P::CreatedBy),
      Field("metric", &P::Metric), Field("pagingFiles", &P::PagingFilesList));
  return r;
}

// Carries its own copy of the IDs instead of inheriting those of the collection, so they have to
// be set on both objects to appear in both.
const json::Record<PerformanceSystem>& PerformanceSystem::JsonRecord() {
  using S = PerformanceSystem;
  static const json::Record<S> r(
      Field("endpointID", &S::EndpointID), Field("partnerID", &S::PartnerID),
      Field("clientID", &S::ClientID), Field("siteID", &S::SiteID), Field("name", &S::Name),
      Field("createTimeUTC", &S::CreateTimeUTC), Field("createdBy", &S::CreatedBy),
      Field("systemUpTime", &S::SystemUpTime));
  return r;
}

// Here "storages" is a list of groups, each with a "storages" list of its own, so a partition is
// reached through storages, storages, partitions. Likewise a core sits under processors, cpus,
// cores. The key "pagingfile" is lower case and singular, unlike "pagingFiles" inside that object.
const json::Record<PerformanceCollection>& PerformanceCollection::JsonRecord() {
  using C = PerformanceCollection;
  static const json::Record<C> r(Field("createTimeUTC", &C::CreateTimeUTC),
                                 Field("createdBy", &C::CreatedBy), Field("name", &C::Name),
                                 Field("type", &C::Type), Field("endpointID", &C::EndpointID),
                                 Field("partnerID", &C::PartnerID), Field("clientID", &C::ClientID),
                                 Field("siteID", &C::SiteID), Field("processors", &C::Processors),
                                 Field("memory", &C::Memory), Field("storages", &C::Storages),
                                 Field("network", &C::Network), Field("processes", &C::Processes),
                                 Field("pagingfile", &C::Pagingfile), Field("system", &C::System));
  return r;
}

}  // namespace vmwp::resourceModel::performance
