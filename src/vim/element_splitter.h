// Cuts selected elements out of an XML document while it arrives, so that a
// large answer is never held whole.
//
// The splitter is fed the body piece by piece, as the network delivers it.
// Every element found at `path` (local names from the document element
// down, "Envelope", "Body", ..., "objects") is handed over as soon as its
// end tag is in, parsed on its own with pugixml, and then dropped. Everything
// else (the envelope, faults, tokens, small answers) is kept as the
// "skeleton": the document with the handed-over elements cut out, parsed at
// the end.
//
// An element handed over is wrapped in one element per ancestor carrying that
// ancestor's namespace declarations, so that prefixes declared further up
// (xsi on the envelope, the default urn:vim25 on the response) resolve as
// they would in the whole document.
//
// The splitter only tokenizes markup far enough to know where elements start
// and end (comments, CDATA, processing instructions, quoted attribute values
// may hold '<' or '>'); well-formedness of each piece is pugixml's to judge.
// Inside an element being cut out it looks only at what can end it, so there
// a '<' in an attribute value, which well-formed XML does not allow, is
// taken for markup.
// A piece that is well-formed alone and a well-formed skeleton make a
// well-formed document.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "vim/response.h"

namespace vmwp::vim {

// How answers and their pieces are parsed. Only what vim25 answers use:
// entities and CDATA; no end-of-line or attribute whitespace normalisation,
// no comments or declarations.
inline constexpr unsigned kAnswerParseOptions = pugi::parse_escapes | pugi::parse_cdata;

class ElementSplitter {
 public:
  using Handler = ElementHandler;

  // An empty path cuts nothing out: the whole body becomes the skeleton.
  ElementSplitter(std::vector<std::string> path, Handler handler,
                  size_t max_element = kMaxStreamedElement,
                  size_t max_unfinished = kMaxUnfinishedMarkup);

  // Takes the next piece of the body. False once the body is known to be
  // malformed (error() says why); later pieces are then ignored.
  bool Feed(std::string_view piece);

  // After the last piece: false when the body ended inside an element that
  // was being cut out or inside a tag (a truncated body).
  bool Finish();

  // The first fault found, with the offset into the whole body:
  // "Start-end tags mismatch at offset 8".
  const std::string& error() const { return error_; }

  // When the body broke a size limit (an element cut out longer than
  // max_element, an unfinished tag longer than max_unfinished),
  // what and where, naming the object the element holds when it says:
  // "the element <objects> of HostSystem host-12 (at offset 310) is larger
  // than 32 MB". Empty otherwise; error() is then set too.
  const std::string& oversized() const { return oversized_; }

  // The body without the elements cut out, for parsing after Finish().
  std::string& skeleton() { return skeleton_; }

  // The offset in the whole body of offset `at` of the skeleton.
  size_t BodyOffset(size_t at) const;

 private:
  enum class Step { kDone, kNeedMore, kFault };

  // Tokenizes pending_ from pos_; returns when it needs more bytes.
  void Scan();
  Step ScanMarkup(size_t lt);
  // Inside an element being cut out only its end matters: markup that can
  // hide a '<' (comments, CDATA, processing instructions) and the start and
  // end tags of elements of the same name, which nest. For the '<' at `lt`:
  // kSkip when it is none of these, kTokenize when it is one, kNeedMore when
  // the bytes to tell are not in yet. (A '<' inside an attribute value is
  // not well-formed XML.)
  enum class Inside { kSkip, kTokenize, kNeedMore };
  Inside WithinCut(size_t lt) const;
  void StartElement(std::string_view tag, bool empty, size_t lt, size_t end);
  void EndElement(size_t end);
  void BeginCut(size_t lt);
  void EndCut(size_t end);
  void Fail(std::string what, size_t body_offset);
  // Fail when what is held of the element being cut, or of the unfinished
  // markup, is past its limit.
  void CheckElement();
  void CheckUnfinished();

  std::vector<std::string> path_;
  Handler handler_;
  const size_t max_element_;
  const size_t max_unfinished_;
  bool wanted_ = true;

  std::string pending_;  // bytes not yet moved to the skeleton or the cut
  size_t pos_ = 0;       // scan position in pending_
  size_t consumed_ = 0;  // body bytes dropped from the front of pending_
  size_t depth_ = 0;     // elements of the cut's name open in the cut

  // Per open element above the cut depth: its local name and its namespace
  // declarations as written (' xmlns:a="..."').
  std::vector<std::pair<std::string, std::string>> open_;
  size_t matched_ = 0;  // leading open_ entries that follow path_

  bool cutting_ = false;
  std::string cut_name_;  // the qualified name of the element being cut
  std::string cut_;       // wrapper start tags and the element so far
  size_t wrapper_len_ = 0;
  size_t cut_start_ = 0;  // body offset of the element being cut
  size_t flushed_ = 0;    // pending_ bytes already moved to their place
  std::shared_ptr<Document> spare_;

  std::string skeleton_;
  // Where cuts were taken out: skeleton offset and bytes removed before it.
  std::vector<std::pair<size_t, size_t>> cuts_;
  size_t removed_ = 0;

  std::string error_;
  std::string oversized_;
};

}  // namespace vmwp::vim
