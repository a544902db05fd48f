/*
 * Builds the XML text of a SOAP request from a method name, a target reference and an optional
 * body callback. BuildRequest owns the string, and the SoapWriter it hands to the callback appends
 * straight to it, so elements appear in the order of the calls and whoever calls Open must make
 * the matching Close. Text and attribute values go through AppendEscaped, while element names are
 * copied as given and must already be valid XML names.
 */
#include "vim/envelope.h"

namespace vmwp::vim {

// Copies unchanged runs in one piece, with start marking the first byte not yet copied. For "a<b",
// the '<' at index 1 flushes "a", appends "&lt;" and moves start to 2, and the last flush adds
// "b".
void AppendEscaped(std::string* out, std::string_view text) {
  size_t start = 0;
  auto flush = [&](size_t i) { out->append(text.data() + start, i - start); };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Null keeps the byte in the current run, while an empty string cuts it out.
    const char* rep = nullptr;
    switch (c) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&quot;";
        break;
      case '\'':
        rep = "&apos;";
        break;
      case '\r':
        rep = "&#13;";
        break;  // a raw CR would be folded into LF
      case '\t':
      case '\n':
        break;
      default:
        if (c < 0x20 || c == 0x7f) rep = "";
    }
    if (rep == nullptr) continue;
    flush(i);
    out->append(rep);
    start = i + 1;
  }
  flush(text.size());
}

void SoapWriter::Open(std::string_view name, std::string_view xsi_type) {
  out_->push_back('<');
  out_->append(name);
  if (!xsi_type.empty()) {
    out_->append(" xsi:type=\"");
    AppendEscaped(out_, xsi_type);
    out_->push_back('"');
  }
  out_->push_back('>');
}

void SoapWriter::Close(std::string_view name) {
  out_->append("</");
  out_->append(name);
  out_->push_back('>');
}

void SoapWriter::Text(std::string_view name, std::string_view text) {
  Open(name);
  AppendEscaped(out_, text);
  Close(name);
}

void SoapWriter::Bool(std::string_view name, bool value) {
  Text(name, value ? "true" : "false");
}

void SoapWriter::Int(std::string_view name, int64_t value) {
  Text(name, std::to_string(value));
}

void SoapWriter::Ref(std::string_view name, const ManagedObjectReference& ref) {
  out_->push_back('<');
  out_->append(name);
  out_->append(" type=\"");
  AppendEscaped(out_, ref.type);
  out_->append("\">");
  AppendEscaped(out_, ref.value);
  Close(name);
}

std::string BuildRequest(std::string_view method, const ManagedObjectReference& this_ref,
                         const BodyWriter& body) {
  std::string out;
  out.reserve(512);
  out.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><");
  out.append(method);
  out.append(" xmlns=\"urn:vim25\">");
  SoapWriter w(&out);
  w.Ref("_this", this_ref);
  // Calling an empty std::function throws, so a method without arguments may pass none.
  if (body) body(w);
  w.Close(method);
  out.append("</soapenv:Body></soapenv:Envelope>");
  return out;
}

}  // namespace vmwp::vim
