/*
 * Turns element text into numbers, booleans and times for the record decoders. A malformed value
 * does not stop the walk: the reader records it through Fail and still returns something, so a
 * result means nothing until error() has been checked, as Decode and DecodeArray do.
 */
#include "vim/types/decoder.h"

#include <charconv>
#include <cstdlib>

namespace vmwp::vim::types {

namespace {

template <class T>
bool ParseInt(std::string_view text, T& out) {
  // from_chars does not accept a leading plus sign, which XML Schema integers may carry.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed, so "12abc" fails, and so does a number with spaces around it
  // or one too large for T.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string_view Decoder::Text(pugi::xml_node node) {
  const char* s = node.text().get();
  return std::string_view(s);
}

void Decoder::Fail(pugi::xml_node node, std::string_view what) {
  if (error_) return;
  error_ = runtime::Error::New(std::string(LocalName(node)) + ": " + std::string(what));
}

int64_t Decoder::Int64(pugi::xml_node node) {
  int64_t v = 0;
  if (!ParseInt(Text(node), v)) Fail(node, "invalid integer \"" + Str(node) + "\"");
  return v;
}

int32_t Decoder::Int32(pugi::xml_node node) {
  int32_t v = 0;
  if (!ParseInt(Text(node), v)) Fail(node, "invalid integer \"" + Str(node) + "\"");
  return v;
}

double Decoder::Double(pugi::xml_node node) {
  std::string text = Str(node);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test: strtod then stops at the start, which is also the end.
  if (text.empty() || end != text.c_str() + text.size()) {
    Fail(node, "invalid number \"" + text + "\"");
    return 0;
  }
  return v;
}

bool Decoder::Bool(pugi::xml_node node) {
  std::string_view t = Text(node);
  if (t == "true" || t == "1") return true;
  // XML Schema has just these four spellings, in lower case; "True" is an error.
  if (t != "false" && t != "0") Fail(node, "invalid boolean \"" + std::string(t) + "\"");
  return false;
}

Time Decoder::DateTime(pugi::xml_node node) {
  auto r = ParseDateTime(Text(node));
  if (!r.ok()) {
    Fail(node, r.error().Text());
    // The clock's epoch stands in for the unreadable time.
    return Time{};
  }
  return *r;
}

void Read(Decoder&, pugi::xml_node node, std::string& out) {
  out = Decoder::Str(node);
}
void Read(Decoder& d, pugi::xml_node node, int32_t& out) {
  out = d.Int32(node);
}
void Read(Decoder& d, pugi::xml_node node, int64_t& out) {
  out = d.Int64(node);
}
void Read(Decoder& d, pugi::xml_node node, bool& out) {
  out = d.Bool(node);
}
void Read(Decoder&, pugi::xml_node node, ManagedObjectReference& out) {
  out = DecodeMoRef(node);
}

}  // namespace vmwp::vim::types
