/*
 * Checks that datastore properties in XML become typed values. The first two tests load a fixture,
 * pick object elements from it and decode each into a Datastore, then look at its summary and
 * info. The last one decodes a handwritten info element directly. Throughout, the type named by
 * the info decides which volume details may be present.
 */
#include "vim/types/datastore.h"

#include <gtest/gtest.h>

#include "vim/types/fixture.h"
#include "vim/types/object.h"

namespace vmwp::vim::types {
namespace {

using testing::LoadFixture;
using testing::Objects;

TEST(DatastoreTest, DecodesVmfsAndNas) {
  auto doc = LoadFixture("datastores_real.xml");
  auto objects = Objects(*doc);
  ASSERT_EQ(objects.size(), 2u);
  auto vmfs = DecodeObject<Datastore>(objects[0]);
  auto nas = DecodeObject<Datastore>(objects[1]);
  ASSERT_TRUE(vmfs.ok()) << vmfs.error().Text();
  ASSERT_TRUE(nas.ok()) << nas.error().Text();

  // 100 GiB in bytes, which does not fit in 32 bits. The free space below is one byte short of 1
  // MiB, so rounding to whole units would show.
  EXPECT_EQ(vmfs->summary->capacity, 107374182400);
  EXPECT_EQ(vmfs->summary->freeSpace, 1048575);
  EXPECT_EQ(vmfs->summary->uncommitted, 5368709120);
  EXPECT_EQ(vmfs->summary->multipleHostAccess, true);
  EXPECT_EQ(vmfs->summary->maintenanceMode, "normal");
  ASSERT_TRUE(vmfs->info);
  EXPECT_EQ(vmfs->info->type, "VmfsDatastoreInfo");
  ASSERT_TRUE(vmfs->info->vmfs);
  EXPECT_FALSE(vmfs->info->nas);
  EXPECT_EQ(vmfs->info->vmfs->uuid, "5f1a2b3c-d4e5f6a7-b8c9-3cfdfea1b2c3");
  // The extents are checked by index and must keep their order: partition 3 comes before partition
  // 1.
  ASSERT_EQ(vmfs->info->vmfs->extent.size(), 2u);
  EXPECT_EQ(vmfs->info->vmfs->extent[0].diskName, "naa.6000c29a");
  EXPECT_EQ(vmfs->info->vmfs->extent[0].partition, 3);
  EXPECT_EQ(vmfs->info->vmfs->extent[1].partition, 1);

  EXPECT_EQ(nas->summary->type, "NFS");
  EXPECT_FALSE(nas->summary->multipleHostAccess);
  EXPECT_EQ(nas->summary->maintenanceMode, "");
  EXPECT_EQ(nas->info->type, "NasDatastoreInfo");
  EXPECT_FALSE(nas->info->vmfs);
  ASSERT_TRUE(nas->info->nas);
  EXPECT_EQ(nas->info->nas->remoteHost, "filer.example.com");
}

TEST(DatastoreTest, DecodesSimulatorLocalDatastore) {
  auto doc = LoadFixture("vcsim_datastore.xml");
  auto r = DecodeObject<Datastore>(Objects(*doc).at(0));
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->summary->name, "LocalDS_0");
  EXPECT_EQ(r->summary->capacity, 270553174016);
  EXPECT_EQ(r->info->type, "LocalDatastoreInfo");
  // A local datastore has neither kind of volume, but fields such as the timestamp are still read.
  EXPECT_FALSE(r->info->vmfs);
  EXPECT_FALSE(r->info->nas);
  EXPECT_TRUE(r->info->timestamp);
}

// A VMFS volume element under another info type is not taken for a VMFS
// datastore.
TEST(DatastoreTest, VolumeOnlyForItsInfoType) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<val xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='NasDatastoreInfo'>"
      "<name>x</name><vmfs><uuid>u</uuid></vmfs></val>"));
  auto r = Decode<DatastoreInfo>(doc.document_element());
  ASSERT_TRUE(r.ok());
  // The element is there, but the type says NAS, so it is ignored without an error. No <nas>
  // element exists, so that stays empty too.
  EXPECT_FALSE(r->vmfs);
  EXPECT_FALSE(r->nas);
  EXPECT_EQ(r->name, "x");
}

}  // namespace
}  // namespace vmwp::vim::types
