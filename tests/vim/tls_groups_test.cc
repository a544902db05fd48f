#include "vim/tls_groups.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace vmwp::vim {
namespace {

constexpr uint16_t kX25519 = 0x001d, kP256 = 0x0017, kP384 = 0x0018, kP521 = 0x0019;

// Each case in a child process of its own: the order is worked out once
// per process, from its first context.
void ExpectOrder(const char* configured, const std::vector<uint16_t>& wanted) {
  EXPECT_EXIT(
      {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        const bool set = ctx != nullptr && SSL_CTX_set1_groups_list(ctx, configured) == 1;
        if (set) PreferFastGroups(ctx);
        const bool ok = set && OfferedGroups(ctx) == wanted;
        SSL_CTX_free(ctx);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << configured;
}

TEST(TlsGroupsTest, FastGroupsFirstAmongThoseTheSystemAllows) {
  // As this machine's system configuration has it.
  ExpectOrder("P-384:P-521:P-256:X25519", {kX25519, kP256, kP384, kP521});
  ExpectOrder("X25519:P-256:P-384", {kX25519, kP256, kP384});
  ExpectOrder("P-384:X25519", {kX25519, kP384});
  // Never a group the system left out.
  ExpectOrder("P-521:P-384", {kP521, kP384});
  ExpectOrder("P-384:P-256", {kP256, kP384});
}

TEST(TlsGroupsTest, OfferedGroupsReadsTheClientHello) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(SSL_CTX_set1_groups_list(ctx, "P-521:X25519"), 1);
  EXPECT_EQ(OfferedGroups(ctx), (std::vector<uint16_t>{kP521, kX25519}));
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace vmwp::vim
