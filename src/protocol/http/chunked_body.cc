/*
 * Decodes an HTTP/1.1 chunked body into `out`: a size line, that many bytes and a line end,
 * repeated until a chunk of size 0, then the trailer up to a blank line. Sizes are checked against
 * the limit before their data is read. On an error, `out` may still hold the chunks completed
 * before it.
 */
#include "protocol/http/chunked_body.h"

#include <cstdint>

namespace vmwp::protocol::http {
namespace {

// Longest chunk-size line accepted; sizes and extensions never need more.
constexpr size_t kMaxChunkLine = 4096;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads hexadecimal digits after cutting off any extension and trailing blanks: "1A;x=y" gives 1 *
// 16 + 10 = 26.
runtime::Result<uint64_t> ParseChunkSize(std::string_view line) {
  if (auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return runtime::Error::New("http: empty chunk size");
  uint64_t size = 0;
  for (char c : line) {
    int v = HexValue(c);
    if (v < 0) return runtime::Error::New("http: invalid byte in chunk length");
    // Above this value the shift by 4 would push set bits out of the top and yield a small, wrong
    // size.
    if (size > (UINT64_MAX >> 4)) return runtime::Error::New("http: chunk length too large");
    size = size << 4 | static_cast<uint64_t>(v);
  }
  return size;
}

}  // namespace

runtime::Error ReadChunkedBody(BufferedReader& reader, size_t max_body, size_t max_trailer,
                               std::string& out) {
  // `out` may already hold data; only what is added from here on counts towards max_body.
  size_t start = out.size();
  for (;;) {
    auto line = reader.ReadLine(kMaxChunkLine, "http: chunk size line too long");
    if (!line.ok()) {
      // A clean end between chunks is still a cut-off body, because the zero chunk has not come.
      if (line.error().Text() == kEOF) return runtime::Error::New(kUnexpectedEOF);
      return line.error();
    }
    auto size = ParseChunkSize(*line);
    if (!size.ok()) return size.error();
    if (*size == 0) break;
    // Subtracting avoids the overflow that adding a huge size could cause. With a limit of 10 and
    // 6 bytes stored, a chunk of 5 exceeds the remaining 4 and fails.
    if (*size > max_body - (out.size() - start)) {
      return runtime::Error::New("http: response body too large");
    }
    size_t keep = out.size();
    if (auto err = reader.ReadFull(static_cast<size_t>(*size), out)) {
      // Takes back the part of the chunk that did arrive.
      out.resize(keep);
      return err;
    }
    // Two bytes are just enough for "\r\n"; longer data here means the chunk size was wrong.
    auto crlf = reader.ReadLine(2, "http: malformed chunked encoding");
    if (!crlf.ok()) {
      if (crlf.error().Text() == kEOF) return runtime::Error::New(kUnexpectedEOF);
      return crlf.error();
    }
    // One stray byte and '\n' also fit into two bytes, so the line must be empty as well.
    if (!crlf->empty()) return runtime::Error::New("http: malformed chunked encoding");
  }
  // Trailer fields carry nothing the plugin uses; they are read to leave the
  // stream at the end of the message, and bounded like a header section.
  size_t used = 0;
  for (;;) {
    // Must come before the subtraction below: a line ended by '\n' alone is still counted with two
    // end bytes, so `used` can pass the limit and the difference would wrap around.
    if (used >= max_trailer) return runtime::Error::New("http: trailer section too large");
    auto line = reader.ReadLine(max_trailer - used, "http: trailer section too large");
    if (!line.ok()) {
      if (line.error().Text() == kEOF) return runtime::Error::New(kUnexpectedEOF);
      return line.error();
    }
    // The blank line ends the message, also when there are no trailer fields.
    if (line->empty()) return runtime::Error();
    used += line->size() + 2;
  }
}

}  // namespace vmwp::protocol::http
