// The key-exchange groups a client's TLS connections offer first.
//
// The system's OpenSSL configuration may list the NIST curves before
// X25519 (P-384 first on some systems). A TLS 1.3 client sends its key
// share for the first group it lists, and OpenSSL 3.0 computes P-384 with
// generic code: a new connection then costs a client about four times the
// CPU it costs with X25519, which for a heartbeat probing hundreds of hosts
// is most of its CPU. The groups offered stay the ones the system allows,
// in its order, except that X25519 and then P-256 (both constant-time and
// fast) come first when the system allows them.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <vector>

namespace vmwp::vim {

// Reorders `ctx`'s groups as said above; leaves them as they are when
// they cannot be read or set. The order is worked out once, from the first
// context: every context of the process starts from the system's
// configuration (no client here sets groups of its own).
void PreferFastGroups(SSL_CTX* ctx);

// The groups, by TLS code point, that a client connection of `ctx` offers,
// in its order (read from the ClientHello it writes); empty when unknown.
std::vector<uint16_t> OfferedGroups(SSL_CTX* ctx);

}  // namespace vmwp::vim
