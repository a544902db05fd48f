/*
 * Converts between bytes and Base64 text by way of a 24-bit group: three bytes on one side, four
 * 6-bit digits on the other. Encoding reads kAlphabet directly, and decoding uses its inverse,
 * kDecode, built from it at compile time, so the two cannot drift apart.
 */
#include "protocol/base64.h"

#include <array>
#include <cstdint>

namespace vmwp::protocol {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its digit 0 to 63, or -1 if it is outside the alphabet. '=' is -1 as well, which
// is how misplaced padding gets rejected.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string EncodeBase64(std::string_view data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Goes through unsigned char, since a negative char would spread its sign bits over the group.
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = data.size() - i;
  // One byte fills two digits, the second padded with zero bits: "M" gives 19, 16 and so "TQ==".
  if (rest == 1) {
    uint32_t v = byte(i) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

runtime::Result<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return runtime::Error::New("base64: length is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    // Padding counts only in the last group; elsewhere '=' fails the table lookup.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int8_t d = 0;
      if (k < 4 - static_cast<size_t>(pad)) {
        d = kDecode[static_cast<unsigned char>(text[i + k])];
        if (d < 0) {
          return runtime::Error::New("base64: illegal data at input byte " + std::to_string(i + k));
        }
      }
      // A padded place shifts in zero, so the bytes sit at the same bits in every group.
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // "TR==" gives 0x4D1000; its low 16 bits are not zero, so it is refused, while "TQ==" decodes
    // to "M".
    if ((pad == 2 && (v & 0xFFFF) != 0) || (pad == 1 && (v & 0xFF) != 0)) {
      return runtime::Error::New("base64: non-zero trailing bits at input byte " +
                                 std::to_string(i));
    }
    out += static_cast<char>(v >> 16 & 0xFF);
    if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace vmwp::protocol
