/*
 * Checks that RemoveStaleSocket deletes a socket file whose listener is gone, and returns an error
 * without removing a path that is not itself a socket. Each test works in its own temporary
 * directory.
 */
#include "netutil/socket_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "netutil/socket_test_util.h"
#include "support/temp_dir.h"

namespace vmwp::netutil {
namespace {

// lstat looks at the link itself, so even a dangling link counts as existing.
bool Exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

TEST(RemoveStaleSocketTest, OnlyAStaleSocketIsRemoved) {
  testsupport::TempDir dir;
  std::string sock = dir.Child("stale");
  {
    // Leaving this block closes the listener, but closing does not unlink the socket file, which
    // is what makes it stale.
    UniqueFd gone = testing::Listen(sock, 1);
    ASSERT_TRUE(gone.valid());
  }
  ASSERT_TRUE(Exists(sock));
  EXPECT_FALSE(RemoveStaleSocket(sock));
  EXPECT_FALSE(Exists(sock));
  // A path that does not exist counts as success, not as an error.
  EXPECT_FALSE(RemoveStaleSocket(dir.Child("never-there")));
}

TEST(RemoveStaleSocketTest, OtherFilesAndLinksAreLeftAlone) {
  testsupport::TempDir dir;
  std::string file = dir.Child("file");
  std::ofstream(file) << "keep";
  std::string target = dir.Child("target.sock");
  UniqueFd live = testing::Listen(target, 1);
  ASSERT_TRUE(live.valid());
  std::string link_to_socket = dir.Child("link");
  ASSERT_EQ(::symlink(target.c_str(), link_to_socket.c_str()), 0);
  std::string folder = dir.Child("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

  for (const auto& p : {file, link_to_socket, folder}) {
    runtime::Error err = RemoveStaleSocket(p);
    EXPECT_TRUE(err) << p;
    EXPECT_NE(err.Text().find("is not a socket"), std::string::npos) << err.Text();
    EXPECT_TRUE(Exists(p)) << p;
  }
  EXPECT_TRUE(Exists(target)) << "a link must never lead to its target being removed";
}

}  // namespace
}  // namespace vmwp::netutil
