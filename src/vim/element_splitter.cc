/*
 * Separates a streamed XML body into elements cut out at a given path and a skeleton of everything
 * else. Feed appends to pending_ and runs Scan, which looks for the next '<' and lets ScanMarkup
 * find where that markup ends; StartElement and EndElement then track nesting and call BeginCut
 * and EndCut at the borders of a cut, where the element is parsed and passed to the handler. pos_
 * and flushed_ index pending_, and adding consumed_ turns such an index into a body offset. The
 * first fault stays in error_ and stops further feeding. Finish belongs after the last Feed.
 */
#include "vim/element_splitter.h"

#include <algorithm>
#include <cstring>

#include "vim/xml.h"

namespace vmwp::vim {

namespace {

// The '>' is left off so that BeginCut can put an ancestor's namespace declarations inside the
// tag.
constexpr std::string_view kWrapperOpen = "<w";
constexpr std::string_view kWrapperClose = "</w>";
// The most set aside for the next element when the last one was kept.
constexpr size_t kReservedElement = size_t{1} << 20;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The namespace declarations among a start tag's attributes, as written.
std::string NamespaceDeclarations(std::string_view tag) {
  // Each declaration is copied with one space before it, ready to follow "<w": the tag s:Body
  // xmlns:a="u" id="1" gives ' xmlns:a="u"'.
  std::string out;
  size_t i = 0;
  while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '/') ++i;  // the name
  while (i < tag.size()) {
    while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '/')) ++i;
    size_t name_start = i;
    while (i < tag.size() && tag[i] != '=' && !IsSpace(tag[i])) ++i;
    std::string_view name = tag.substr(name_start, i - name_start);
    while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
    if (i >= tag.size()) break;
    char quote = tag[i];
    size_t close = tag.find(quote, i + 1);
    if (close == std::string_view::npos) break;
    if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
      out.push_back(' ');
      out.append(tag.substr(name_start, close + 1 - name_start));
    }
    i = close + 1;
  }
  return out;
}

// The object an element cut out of a retrieval holds, from its leading
// <obj type="T">id</obj> child, as "T id"; empty when it starts otherwise.
std::string ObjectNamed(std::string_view element) {
  // <objects><obj type="HostSystem">host-12</obj> gives "HostSystem host-12". The child must
  // follow the first '>' directly, and since the element may still be incomplete, a missing
  // delimiter yields an empty string rather than a fault.
  size_t gt = element.find('>');
  if (gt == std::string_view::npos || gt + 1 >= element.size() || element[gt + 1] != '<') {
    return {};
  }
  std::string_view rest = element.substr(gt + 2);
  size_t name_end = 0;
  while (name_end < rest.size() && !IsSpace(rest[name_end]) && rest[name_end] != '>' &&
         rest[name_end] != '/') {
    ++name_end;
  }
  if (LocalPart(rest.substr(0, name_end)) != "obj") return {};
  size_t tag_end = rest.find('>');
  if (tag_end == std::string_view::npos) return {};
  size_t text_end = rest.find('<', tag_end);
  if (text_end == std::string_view::npos) return {};
  std::string_view attrs = rest.substr(name_end, tag_end - name_end);
  std::string_view id = rest.substr(tag_end + 1, text_end - tag_end - 1);
  std::string_view type;
  for (size_t at = attrs.find("type="); at != std::string_view::npos;
       at = attrs.find("type=", at + 1)) {
    // The match must start an attribute name or follow a prefix: type= and xsi:type= count,
    // subtype= does not.
    if (at > 0 && !IsSpace(attrs[at - 1]) && attrs[at - 1] != ':') continue;
    if (at + 5 >= attrs.size()) break;
    const char quote = attrs[at + 5];
    size_t close = attrs.find(quote, at + 6);
    if (close == std::string_view::npos) break;
    type = attrs.substr(at + 6, close - at - 6);
    break;
  }
  // The result goes into an error message, so overlong text is left out altogether.
  if (id.size() > 200 || type.size() > 200) return {};
  return type.empty() ? std::string(id) : std::string(type) + " " + std::string(id);
}

// "32 MB", or the bytes of a limit below a megabyte.
std::string Size(size_t bytes) {
  // Only whole megabytes are shortened: 33554432 becomes "32 MB", while 1572864 stays "1572864
  // bytes".
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

ElementSplitter::ElementSplitter(std::vector<std::string> path, Handler handler, size_t max_element,
                                 size_t max_unfinished)
    : path_(std::move(path)),
      handler_(std::move(handler)),
      max_element_(max_element),
      max_unfinished_(max_unfinished) {}

bool ElementSplitter::Feed(std::string_view piece) {
  if (!error_.empty()) return false;
  pending_.append(piece);
  Scan();
  if (!error_.empty()) return false;
  // Whatever is complete goes to its place; only an unfinished tag stays.
  if (flushed_ < pos_) {
    // Bytes of a cut the handler no longer wants go to neither place and are lost with the erase
    // below.
    if (!cutting_) {
      skeleton_.append(pending_, flushed_, pos_ - flushed_);
    } else if (wanted_) {
      cut_.append(pending_, flushed_, pos_ - flushed_);
    }
  }
  pending_.erase(0, pos_);
  // Must grow by exactly what was erased, because every body offset is computed as consumed_ plus
  // an index into pending_.
  consumed_ += pos_;
  pos_ = 0;
  flushed_ = 0;
  CheckElement();
  CheckUnfinished();
  return error_.empty();
}

void ElementSplitter::CheckElement() {
  // While a wanted element is being cut, cut_ begins with the wrapper tags, so the subtraction
  // cannot wrap and the limit applies to the element's own bytes.
  if (!cutting_ || !wanted_ || cut_.size() - wrapper_len_ <= max_element_) return;
  const std::string_view element = std::string_view(cut_).substr(wrapper_len_);
  size_t name_end = 1;
  while (name_end < element.size() && !IsSpace(element[name_end]) && element[name_end] != '>' &&
         element[name_end] != '/') {
    ++name_end;
  }
  const std::string name(LocalPart(element.substr(1, name_end - 1)));
  const std::string object = ObjectNamed(element);
  oversized_ = "the element <" + name + ">" + (object.empty() ? "" : " of " + object) +
               " (at offset " + std::to_string(cut_start_) + ") is larger than " +
               Size(max_element_);
  Fail(oversized_, cut_start_);
  // From here cut_ is shorter than wrapper_len_; the error set above keeps Feed from reaching the
  // size check again.
  std::string().swap(cut_);  // nothing of it is needed any more
}

void ElementSplitter::CheckUnfinished() {
  if (pending_.size() <= max_unfinished_) return;
  oversized_ = "the markup at offset " + std::to_string(consumed_) + " is unfinished after " +
               Size(max_unfinished_);
  Fail(oversized_, consumed_);
  std::string().swap(pending_);
}

bool ElementSplitter::Finish() {
  if (!error_.empty()) return false;
  // After a Feed without fault, pending_ holds only markup whose end has not come. Skeleton
  // elements still open are not noticed here; parsing the skeleton shows them.
  if (cutting_ || pos_ < pending_.size()) {
    Fail("unexpected end of data", consumed_ + pending_.size());
    return false;
  }
  return true;
}

size_t ElementSplitter::BodyOffset(size_t at) const {
  size_t removed = 0;
  // cuts_ is in ascending skeleton order and holds running totals, so the last entry at or before
  // `at` counts. In <a><b>x</b></a> with b cut out, the entry is (3, 8), and skeleton offset 3
  // maps to body offset 11, where </a> starts.
  for (const auto& [where, total] : cuts_) {
    if (where > at) break;
    removed = total;
  }
  return at + removed;
}

void ElementSplitter::Fail(std::string what, size_t body_offset) {
  if (error_.empty()) error_ = std::move(what) + " at offset " + std::to_string(body_offset);
}

void ElementSplitter::Scan() {
  while (pos_ < pending_.size() && error_.empty()) {
    const char* start = pending_.data() + pos_;
    const void* lt = std::memchr(start, '<', pending_.size() - pos_);
    if (lt == nullptr) {
      pos_ = pending_.size();
      return;
    }
    size_t at = static_cast<size_t>(static_cast<const char*>(lt) - pending_.data());
    if (cutting_) {
      const Inside inside = WithinCut(at);
      if (inside == Inside::kNeedMore) {
        pos_ = at;
        return;
      }
      if (inside == Inside::kSkip) {
        pos_ = at + 1;
        continue;
      }
    }
    if (ScanMarkup(at) != Step::kDone) {
      // Going back to the '<' keeps the whole tag in pending_, so the next piece lets it be
      // scanned again from its start.
      pos_ = at;
      return;
    }
  }
}

ElementSplitter::Inside ElementSplitter::WithinCut(size_t lt) const {
  const std::string& p = pending_;
  const std::string_view name = cut_name_;
  if (lt + 1 >= p.size()) return Inside::kNeedMore;
  const char c = p[lt + 1];
  if (c == '!' || c == '?') return Inside::kTokenize;
  const size_t at = c == '/' ? lt + 2 : lt + 1;
  // The byte after the name is needed as well: with "<objects" at the end of a piece, 1 + 7 >= 8
  // asks for more, since the name might go on.
  if (at + name.size() >= p.size()) return Inside::kNeedMore;
  if (std::string_view(p.data() + at, name.size()) != name) return Inside::kSkip;
  const char after = p[at + name.size()];
  const bool delimited = IsSpace(after) || after == '>' || (c != '/' && after == '/');
  return delimited ? Inside::kTokenize : Inside::kSkip;
}

ElementSplitter::Step ElementSplitter::ScanMarkup(size_t lt) {
  const std::string& p = pending_;
  if (lt + 1 >= p.size()) return Step::kNeedMore;
  auto until = [&](std::string_view end, size_t from) -> Step {
    size_t found = p.find(end, from);
    if (found == std::string::npos) return Step::kNeedMore;
    pos_ = found + end.size();
    return Step::kDone;
  };
  const char c = p[lt + 1];
  if (c == '?') return until("?>", lt + 2);
  if (c == '!') {
    std::string_view rest(p.data() + lt, p.size() - lt);
    constexpr std::string_view kComment = "<!--", kCdata = "<![CDATA[";
    if (rest.substr(0, kComment.size()) == kComment) return until("-->", lt + kComment.size());
    if (rest.substr(0, kCdata.size()) == kCdata) return until("]]>", lt + kCdata.size());
    // A piece can end within the opening characters: "<![CD" may still become CDATA and has to
    // wait, whereas "<!D" can be neither form and is read as a declaration.
    if (rest.size() < kCdata.size() &&
        (kComment.substr(0, rest.size()) == rest || kCdata.substr(0, rest.size()) == rest)) {
      return Step::kNeedMore;
    }
    // A declaration: '>' ends it unless quoted or inside its [...] subset.
    int brackets = 0;
    char quote = 0;
    for (size_t i = lt + 2; i < p.size(); ++i) {
      char ch = p[i];
      if (quote) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '[') {
        ++brackets;
      } else if (ch == ']') {
        --brackets;
      } else if (ch == '>' && brackets <= 0) {
        pos_ = i + 1;
        return Step::kDone;
      }
    }
    return Step::kNeedMore;
  }
  if (c == '/') {
    size_t gt = p.find('>', lt + 2);
    if (gt == std::string::npos) return Step::kNeedMore;
    pos_ = gt + 1;
    EndElement(pos_);
    return error_.empty() ? Step::kDone : Step::kFault;
  }
  // A start tag; attribute values may hold '>'. Most tags have no
  // attributes, so the next '>' is found first and only the stretch before
  // it is looked at for a quote.
  const char* const data = p.data();
  // `from` jumps past each quoted value. In <a b="x>y"> the first '>' is at 7 with a quote before
  // it at 5; that quote closes at 9, the search resumes at 10, and the '>' there ends the tag.
  size_t from = lt + 1;
  for (;;) {
    const void* found = std::memchr(data + from, '>', p.size() - from);
    if (found == nullptr) return Step::kNeedMore;
    const size_t gt = static_cast<size_t>(static_cast<const char*>(found) - data);
    size_t quote = from;
    while (quote < gt && data[quote] != '"' && data[quote] != '\'') ++quote;
    if (quote == gt) {
      const bool empty = data[gt - 1] == '/';
      pos_ = gt + 1;
      StartElement(std::string_view(data + lt + 1, gt - lt - 1), empty, lt, pos_);
      return error_.empty() ? Step::kDone : Step::kFault;
    }
    const void* close = std::memchr(data + quote + 1, data[quote], p.size() - quote - 1);
    if (close == nullptr) return Step::kNeedMore;
    from = static_cast<size_t>(static_cast<const char*>(close) - data) + 1;
  }
}

void ElementSplitter::StartElement(std::string_view tag, bool empty, size_t lt, size_t end) {
  // WithinCut lets through only start tags with the cut's own qualified name, so depth_ counts
  // just those; an empty one opens and closes at once.
  if (cutting_) {
    if (!empty) ++depth_;
    return;
  }
  size_t name_end = 0;
  while (name_end < tag.size() && !IsSpace(tag[name_end]) && tag[name_end] != '/') ++name_end;
  std::string_view local = LocalPart(tag.substr(0, name_end));
  // Every open element must lie on the path and this one must be its last step. With the path
  // Envelope, Body, objects, a cut starts when two elements are open, both matched.
  if (!path_.empty() && matched_ == open_.size() && open_.size() + 1 == path_.size() &&
      local == path_.back()) {
    BeginCut(lt);
    cut_name_.assign(tag.substr(0, name_end));
    if (empty) {
      EndCut(end);
    } else {
      cutting_ = true;
      depth_ = 1;
    }
    return;
  }
  if (empty) return;
  // Declarations matter only for what will be cut out below this element.
  std::string decls;
  if (matched_ == open_.size() && open_.size() + 1 < path_.size()) {
    decls = NamespaceDeclarations(tag);
  }
  open_.emplace_back(std::string(local), std::move(decls));
  // A level matches only if all levels above it do, so below an element off the path matched_
  // stays behind open_.size() and nothing is cut.
  if (matched_ + 1 == open_.size() && open_.size() < path_.size() &&
      local == path_[open_.size() - 1]) {
    ++matched_;
  }
}

void ElementSplitter::EndElement(size_t end) {
  if (cutting_) {
    if (--depth_ == 0) EndCut(end);
    return;
  }
  // A stray end tag is the skeleton parse's to report.
  if (open_.empty()) return;
  open_.pop_back();
  matched_ = std::min(matched_, open_.size());
}

void ElementSplitter::BeginCut(size_t lt) {
  // Text before the '<' still belongs to the skeleton and must be moved before flushed_ advances
  // to the start of the element.
  skeleton_.append(pending_, flushed_, lt - flushed_);
  flushed_ = lt;
  cut_start_ = consumed_ + lt;
  cut_.clear();
  // Once the handler has returned false, later elements are still tracked and kept out of the
  // skeleton, but not stored or parsed.
  if (!wanted_) return;
  for (const auto& level : open_) {
    cut_.append(kWrapperOpen);
    cut_.append(level.second);
    cut_.push_back('>');
  }
  wrapper_len_ = cut_.size();
}

void ElementSplitter::EndCut(size_t end) {
  if (wanted_) {
    cut_.append(pending_, flushed_, end - flushed_);
    // A piece may bring a whole element at once, past the limit.
    CheckElement();
    if (!oversized_.empty()) return;
  }
  flushed_ = end;
  cutting_ = false;
  // Measured in body offsets because the element may have begun in an earlier piece that has
  // already left pending_.
  removed_ += consumed_ + end - cut_start_;
  cuts_.emplace_back(skeleton_.size(), removed_);
  if (!wanted_) return;
  for (size_t i = 0; i < open_.size(); ++i) cut_.append(kWrapperClose);

  std::shared_ptr<Document> doc = spare_ ? std::move(spare_) : std::make_shared<Document>();
  // The text has to be in the document before parsing: pugixml parses in place and its nodes point
  // into this buffer.
  doc->text.swap(cut_);
  pugi::xml_parse_result parsed =
      doc->xml.load_buffer_inplace(doc->text.data(), doc->text.size(), kAnswerParseOptions);
  if (!parsed) {
    size_t at = static_cast<size_t>(std::max<ptrdiff_t>(parsed.offset, 0));
    // Turns an offset in the wrapped text into one in the body: with 6 wrapper bytes, a fault at
    // 16 in an element cut at 300 is reported at 310.
    at = at > wrapper_len_ ? at - wrapper_len_ : 0;
    Fail(parsed.description(), cut_start_ + at);
    return;
  }
  pugi::xml_node element = doc->xml.document_element();
  // Each step down passes one wrapper. With two ancestors, two steps lead from the outer <w> to
  // the element; with none, the document element is already the one.
  for (size_t i = 0; i < open_.size(); ++i) {
    pugi::xml_node c = element.first_child();
    while (c && c.type() != pugi::node_element) c = c.next_sibling();
    element = c;
  }
  wanted_ = handler_(doc, element);
  if (doc.use_count() == 1) {
    // Nobody kept it: its buffers serve the next element.
    doc->xml.reset();
    // Only after the reset above may the text buffer be taken back, as the parsed nodes pointed
    // into it.
    cut_.swap(doc->text);
    cut_.clear();
    spare_ = std::move(doc);
  } else {
    // The next element is likely of a similar size: one allocation for it
    // rather than a buffer grown step by step.
    cut_.reserve(std::min(doc->text.size(), kReservedElement));
  }
}

}  // namespace vmwp::vim
