#include "json/value.h"

#include <istream>
#include <nlohmann/json.hpp>
#include <streambuf>

namespace vmwp::json {
namespace {

using Node = nlohmann::ordered_json;

const Node& N(const void* p) {
  return *static_cast<const Node*>(p);
}

// Lets the parser read a string_view without copying it into a stream.
class ViewBuf : public std::streambuf {
 public:
  // setg takes non-const pointers, hence the cast; the stream only reads through them. The get
  // area spans the whole view, so running off its end reads as end of file. The viewed text must
  // outlive the buffer.
  explicit ViewBuf(std::string_view s) {
    char* b = const_cast<char*>(s.data());
    setg(b, b, b + s.size());
  }
};

// Where the first value of `text` nests deeper than `limit`, or npos. A
// scan of brackets outside strings: the parser would reject anything the
// scan misreads.
size_t TooDeepAt(std::string_view text, size_t limit) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (text[first] != '[' && text[first] != '{')) {
    return std::string_view::npos;
  }
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return i;
        break;
      case ']':
      case '}':
        if (depth == 0 || --depth == 0) return std::string_view::npos;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

}  // namespace

struct Document::Impl {
  Node root;
};

Value::Kind Value::kind() const {
  // The parser stores non-negative integers as unsigned and negative ones as signed, so 5 is kUint
  // and -5 is kInt. Code that accepts integers has to handle both kinds.
  switch (N(node_).type()) {
    case Node::value_t::boolean:
      return Kind::kBool;
    case Node::value_t::number_integer:
      return Kind::kInt;
    case Node::value_t::number_unsigned:
      return Kind::kUint;
    case Node::value_t::number_float:
      return Kind::kFloat;
    case Node::value_t::string:
      return Kind::kString;
    case Node::value_t::array:
      return Kind::kArray;
    case Node::value_t::object:
      return Kind::kObject;
    default:
      return Kind::kNull;
  }
}

bool Value::IsNumber() const {
  return N(node_).is_number();
}

const char* Value::KindName() const {
  switch (kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
    default:
      return "number";
  }
}

std::string Value::NumberText() const {
  return IsNumber() ? N(node_).dump() : std::string();
}

std::string Value::Dump() const {
  // With the replace handler, invalid UTF-8 comes out as U+FFFD; the default handler would throw.
  return N(node_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Value::AsBool() const {
  return N(node_).get<bool>();
}
int64_t Value::AsInt() const {
  // The library converts between number types without a range check: a kUint above the int64_t
  // maximum does not keep its value, and a kFloat loses its fraction.
  return N(node_).get<int64_t>();
}
uint64_t Value::AsUint() const {
  return N(node_).get<uint64_t>();
}
double Value::AsDouble() const {
  return N(node_).get<double>();
}
std::string_view Value::AsString() const {
  // The view points into the node's own string, so it lives only as long as the tree.
  return N(node_).get_ref<const std::string&>();
}

size_t Value::size() const {
  return N(node_).size();
}
Value Value::At(size_t i) const {
  // The index is not checked; i must be below size().
  return Value(&N(node_)[i]);
}

std::string_view Value::KeyAt(size_t i) const {
  // An ordered object is a vector of key and value pairs, so stepping from begin() reaches member
  // i directly. Here too, i must be below size().
  return (N(node_).get_ref<const Node::object_t&>().begin() + static_cast<ptrdiff_t>(i))->first;
}

Value Value::ValueAt(size_t i) const {
  return Value(
      &(N(node_).get_ref<const Node::object_t&>().begin() + static_cast<ptrdiff_t>(i))->second);
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Defaulted here and not in the header because destroying the unique_ptr needs the complete Impl.
Document::~Document() = default;

Value Document::Root() const {
  return Value(&impl_->root);
}

runtime::Result<Document> Document::Parse(std::string_view text) {
  if (size_t at = TooDeepAt(text, kMaxDepth); at != std::string_view::npos) {
    return runtime::Error::New("json: nesting deeper than " + std::to_string(kMaxDepth) +
                               " levels at byte " + std::to_string(at + 1));
  }
  auto impl = std::make_unique<Impl>();
  ViewBuf buf(text);
  std::istream in(&buf);
  try {
    // Stream extraction parses one value and leaves the rest unread.
    in >> impl->root;
  } catch (const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag, and the
    // text it quotes ("; last read: '...'"): documents carry credentials (a
    // host list, a credential check), and errors reach logs and answers.
    // The position and kind of the fault are kept.
    std::string_view msg = e.what();
    if (size_t at = msg.find("] "); !msg.empty() && msg[0] == '[' && at != msg.npos) {
      msg.remove_prefix(at + 2);
    }
    if (size_t at = msg.find("; last read"); at != msg.npos) msg = msg.substr(0, at);
    return runtime::Error::New("json: " + std::string(msg));
  }
  return Document(std::move(impl));
}

}  // namespace vmwp::json
