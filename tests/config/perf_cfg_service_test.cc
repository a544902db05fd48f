// The counter file beside the running executable: read anew on every call,
// its reader's errors passed on, and no path at all when the executable's
// own path cannot be resolved.
#include "config/perf_cfg_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "json/file.h"

namespace vmwp::config {
namespace {

namespace fs = std::filesystem;

// The file where the service looks for it: beside this test executable.
class PerfCfgServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::read_symlink("/proc/self/exe").parent_path() / kPerfCounterFileName;
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  fs::path path_;
};

TEST_F(PerfCfgServiceTest, PathIsBesideTheRealExecutable) {
  auto path = getPerformanceCounterConfigFilePath();
  ASSERT_TRUE(path.ok()) << path.error().Text();
  EXPECT_EQ(*path, path_.string());
}

TEST_F(PerfCfgServiceTest, ReadAgainOnEveryCall) {
  auto service = NewPerfCfgService();
  auto missing = service->GetPerformanceCounterConfig();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(json::ErrnoOf(missing.error()), ENOENT) << missing.error().Text();

  Write(
      R"({"performancePaths":[{"type":"t","path":{"object":"cpu","counter":"usage.average",)"
      R"("instance":"*","datatype":"int"}},{"path":{"object":"mem","counter":"active.average"}}]})");
  auto cfg = service->GetPerformanceCounterConfig();
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  ASSERT_EQ(cfg->PerformancePaths.size(), 2u);
  EXPECT_EQ(cfg->PerformancePaths[0].Type, "t");
  EXPECT_EQ(cfg->PerformancePaths[0].Path.Object, "cpu");
  EXPECT_EQ(cfg->PerformancePaths[0].Path.Counter, "usage.average");
  EXPECT_EQ(cfg->PerformancePaths[0].Path.Instance, "*");
  EXPECT_EQ(cfg->PerformancePaths[0].Path.DataType, "int");
  EXPECT_EQ(cfg->PerformancePaths[1].Path.Object, "mem");

  Write("{\"performancePaths\": [");
  EXPECT_FALSE(service->GetPerformanceCounterConfig().ok());
}

TEST_F(PerfCfgServiceTest, UnresolvableExecutableIsAnErrorNotTheRoot) {
  const std::string link = ::testing::TempDir() + "/no-such-exe-link";
  auto path = getPerformanceCounterConfigFilePath(link);
  ASSERT_FALSE(path.ok());
  EXPECT_NE(path.error().Text().find(link), std::string::npos) << path.error().Text();

  // A link to a bare name (as argv[0] may be) is no folder either.
  const std::string bare = ::testing::TempDir() + "/bare-exe-link-" + std::to_string(getpid());
  ASSERT_EQ(symlink("vmware_agent_plugin", bare.c_str()), 0);
  auto relative = getPerformanceCounterConfigFilePath(bare);
  EXPECT_FALSE(relative.ok());
  std::remove(bare.c_str());

  auto service = NewPerfCfgService(std::make_shared<json::deserializerJSONImpl>(), link);
  EXPECT_FALSE(service->GetPerformanceCounterConfig().ok());
}

}  // namespace
}  // namespace vmwp::config
