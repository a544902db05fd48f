#include "vim/tls_groups.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vmwp::vim {

namespace {

constexpr uint16_t kX25519 = 0x001d;
constexpr uint16_t kP256 = 0x0017;

uint16_t Be16(const std::string& b, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                               static_cast<unsigned char>(b[at + 1]));
}

// The supported_groups extension of a ClientHello record, in its order;
// empty when the record is not one or has none.
std::vector<uint16_t> GroupsOfHello(const std::string& rec) {
  // Record header (5), handshake header (4), version (2), random (32).
  size_t at = 5 + 4 + 2 + 32;
  const auto skip = [&](size_t lengthBytes) {
    if (at + lengthBytes > rec.size()) return false;
    const size_t n = lengthBytes == 1 ? static_cast<unsigned char>(rec[at]) : Be16(rec, at);
    at += lengthBytes + n;
    return at <= rec.size();
  };
  if (rec.size() < at || rec[0] != 0x16 || rec[5] != 0x01) return {};
  if (!skip(1) || !skip(2) || !skip(1)) return {};  // session id, ciphers, compression
  if (at + 2 > rec.size()) return {};
  const size_t end = std::min(rec.size(), at + 2 + Be16(rec, at));
  for (at += 2; at + 4 <= end;) {
    const uint16_t type = Be16(rec, at), len = Be16(rec, at + 2);
    at += 4;
    if (at + len > end) return {};
    if (type == 0x000a && len >= 2) {
      std::vector<uint16_t> groups;
      for (size_t i = at + 2; i + 2 <= at + 2 + Be16(rec, at) && i + 2 <= at + len; i += 2) {
        groups.push_back(Be16(rec, i));
      }
      return groups;
    }
    at += len;
  }
  return {};
}

// The ClientHello a client connection of `ctx` writes first; `use` gets
// the connection too, while it lives.
template <typename Use>
void WithHello(SSL_CTX* ctx, const Use& use) {
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) return;
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  std::string hello;
  if (in != nullptr && out != nullptr) {
    SSL_set_bio(ssl, in, out);  // the SSL owns both now
    in = out = nullptr;
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl);  // wants to read: the hello is written
    char* data = nullptr;
    const long n = BIO_get_mem_data(SSL_get_wbio(ssl), &data);
    if (n > 0) hello.assign(data, static_cast<size_t>(n));
  }
  BIO_free(in);
  BIO_free(out);
  use(ssl, hello);
  SSL_free(ssl);
  ERR_clear_error();
}

// The groups as the system configures a client context, reordered, as a
// list for SSL_CTX_set1_groups_list; empty when nothing is to change.
// OpenSSL 3.0 tells a client its own groups no other way than in the
// ClientHello.
std::string Reordered(SSL_CTX* ctx) {
  std::string list;
  WithHello(ctx, [&](SSL* ssl, const std::string& hello) {
    std::vector<uint16_t> groups = GroupsOfHello(hello);
    const std::vector<uint16_t> before = groups;
    auto next = groups.begin();
    for (uint16_t fast : {kX25519, kP256}) {
      auto at = std::find(next, groups.end(), fast);
      if (at != groups.end()) {
        std::rotate(next, at, std::next(at));
        ++next;
      }
    }
    if (groups == before) return;
    for (uint16_t id : groups) {
      // Named by TLS code point, as OpenSSL takes it with this flag.
      const char* name = SSL_group_to_name(ssl, static_cast<int>(TLSEXT_nid_unknown | id));
      if (name == nullptr) {  // a group this OpenSSL cannot name back
        list.clear();
        return;
      }
      list += (list.empty() ? "" : ":") + std::string(name);
    }
  });
  return list;
}

}  // namespace

void PreferFastGroups(SSL_CTX* ctx) {
  static std::once_flag once;
  static std::string* order = nullptr;  // lives as long as the process
  std::call_once(once, [ctx] { order = new std::string(Reordered(ctx)); });
  if (order->empty()) return;
  if (SSL_CTX_set1_groups_list(ctx, order->c_str()) != 1) ERR_clear_error();
}

std::vector<uint16_t> OfferedGroups(SSL_CTX* ctx) {
  std::vector<uint16_t> groups;
  WithHello(ctx, [&](SSL*, const std::string& hello) { groups = GroupsOfHello(hello); });
  return groups;
}

}  // namespace vmwp::vim
