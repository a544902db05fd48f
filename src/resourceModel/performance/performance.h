// The performance collection of the platform's data model: processors with
// their cores, memory, storage partitions. Every key is always written
// (zero values, null for an absent list). Members mirror the keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vmwp::resourceModel::performance {

// Embedded by value in the core, processor and processor group structs, so each level has its own
// figures.
struct PerformanceProcessorMetric {
  // The zero initializers here and in the structs below are needed because all keys are written:
  // an unset number must be a defined 0, not an indeterminate value.
  int64_t NumOfProcesses = 0;
  double PercentIOTime = 0, PercentIdleTime = 0, PercentInterruptTime = 0, PercentSystemTime = 0,
         PercentUserTime = 0, PercentUtil = 0, InterruptsPerSec = 0;
  int64_t ProcessorQueueLength = 0;
  static const json::Record<PerformanceProcessorMetric>& JsonRecord();
};

// The innermost processor level; it has no IDs of its own and belongs to the processor that lists
// it.
struct PerformanceProcessorCore {
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  int32_t Index = 0;
  std::string Name;
  PerformanceProcessorMetric Metric;
  std::string Type;
  static const json::Record<PerformanceProcessorCore>& JsonRecord();
};

struct PerformanceProcessor {
  // Unset is written as null, and a set but empty vector remains a list.
  std::optional<std::vector<PerformanceProcessorCore>> Cores;
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  int32_t Index = 0;
  std::string Name;
  // Stored separately from Cores and not updated with it: adding four cores leaves this at 0 until
  // it is set to 4.
  int32_t NumOfCores = 0;
  PerformanceProcessorMetric Metric;
  // Independent of Metric.ProcessorQueueLength. Setting one leaves the other at 0.
  int64_t ProcessorQueueLength = 0;
  std::string Type;
  static const json::Record<PerformanceProcessor>& JsonRecord();
};

struct PerformanceProcessors {
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  int32_t Index = 0;
  std::string Name, Type, EndpointID, PartnerID, ClientID, SiteID;
  PerformanceProcessorMetric Metric;
  // The individual processors of the group. Metric above is filled on its own, not computed from
  // them.
  std::optional<std::vector<PerformanceProcessor>> Cpus;
  static const json::Record<PerformanceProcessors>& JsonRecord();
};

struct PerformanceMemory {
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  int32_t Index = 0;
  std::string Name, Type, EndpointID, PartnerID, ClientID, SiteID;
  // Signed 64-bit, since byte counts of ordinary machines exceed the 2147483647 that 32 bits can
  // hold; 4 GiB is already 4294967296.
  int64_t PhysicalTotalBytes = 0, PhysicalInUseBytes = 0, PhysicalAvailableBytes = 0,
          VirtualTotalBytes = 0, VirtualInUseBytes = 0, VirtualAvailableBytes = 0;
  // A percentage held as a double, although its name ends in Bytes.
  double PercentCommittedInUseBytes = 0;
  int64_t CommittedBytes = 0, FreeSystemPageTableEntriesBytes = 0, PoolNonPagedBytes = 0,
          PagesPerSecondBytes = 0, SwapinPerSecondBytes = 0, SwapoutPerSecondBytes = 0,
          PagesOutputPerSec = 0, MemoryBuffersInBytes = 0, MemoryCachedInBytes = 0,
          MemorySharedInBytes = 0;
  static const json::Record<PerformanceMemory>& JsonRecord();
};

// Used for a whole storage and for a single partition.
struct PerformanceStorageMetric {
  double IdleTime = 0;
  // Completed operations are whole numbers and stay integers; times and queue lengths are doubles
  // because they can be fractional.
  int64_t WriteCompleted = 0;
  double WriteTimeMs = 0, AvgDiskWriteQueueLength = 0, AvgDiskSecPerWrite = 0;
  int64_t ReadCompleted = 0;
  double ReadTimeMs = 0, AvgDiskReadQueueLength = 0, AvgDiskSecPerRead = 0;
  int64_t FreeSpaceBytes = 0, UsedSpaceBytes = 0, TotalSpaceBytes = 0;
  double DiskTimeTotal = 0;
  static const json::Record<PerformanceStorageMetric>& JsonRecord();
};

struct PerformanceStoragePartition {
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  int32_t Index = 0;
  std::string Name, Type, FileSystem;
  // False is also the default, so set it explicitly for a mounted partition; MountPoint has no
  // influence on it.
  bool Mounted = false;
  std::string MountPoint;
  int32_t DriveType = 0;
  PerformanceStorageMetric Metric;
  static const json::Record<PerformanceStoragePartition>& JsonRecord();
};

struct PerformanceStorage {
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  int32_t Index = 0;
  std::string Name, Type;
  PerformanceStorageMetric Metric;
  // Optional for the same reason as the core list: a storage whose partitions were not read sends
  // null.
  std::optional<std::vector<PerformanceStoragePartition>> Partitions;
  static const json::Record<PerformanceStorage>& JsonRecord();
};

struct PerformanceStorages {
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  // No Index member precedes the names here, in contrast to the processor group and memory
  // structs.
  std::string Name, Type, EndpointID, PartnerID, ClientID, SiteID;
  std::optional<std::vector<PerformanceStorage>> Storages;
  static const json::Record<PerformanceStorages>& JsonRecord();
};

struct PagingFileMetric {
  double PercentUsage = 0;
  double PercentPeakUsage = 0;
  static const json::Record<PagingFileMetric>& JsonRecord();
};

// Never filled by the plugin: only its always-written zero keys are sent.
struct PagingFiles {
  // Empty strings are sent as "", since no key of this record is dropped.
  std::string EndpointID, PartnerID, ClientID, SiteID, Name;
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  PagingFileMetric Metric;
  // The elements are plain strings, not records. Left unset, the list is null.
  std::optional<std::vector<std::string>> PagingFilesList;
  static const json::Record<PagingFiles>& JsonRecord();
};

// Part of each collection, as it is held there by value.
struct PerformanceSystem {
  std::string EndpointID, PartnerID, ClientID, SiteID, Name;
  json::Time CreateTimeUTC;
  std::string CreatedBy;
  int64_t SystemUpTime = 0;
  static const json::Record<PerformanceSystem>& JsonRecord();
};

// The root object. The IDs here and those in the groups are separate strings, and nothing copies
// them from one to the other.
struct PerformanceCollection {
  json::Time CreateTimeUTC;
  std::string CreatedBy, Name, Type, EndpointID, PartnerID, ClientID, SiteID;
  // A list of groups, not of processors; the processors are one level further down, in Cpus.
  std::optional<std::vector<PerformanceProcessors>> Processors;
  std::optional<std::vector<PerformanceMemory>> Memory;
  std::optional<std::vector<PerformanceStorages>> Storages;
  // Network and process series are not collected; their keys stay null.
  std::optional<std::vector<std::string>> Network;
  // As with Network, the string element type matters only if the list is ever filled.
  std::optional<std::vector<std::string>> Processes;
  // Held by value and not in an optional, so "pagingfile" and "system" are written as objects even
  // when untouched, never as null.
  PagingFiles Pagingfile;
  PerformanceSystem System;
  static const json::Record<PerformanceCollection>& JsonRecord();
};

}  // namespace vmwp::resourceModel::performance
