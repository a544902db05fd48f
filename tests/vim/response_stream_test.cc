// Answers read piece by piece: the objects a retrieval asks for are handed
// over one at a time, whatever the sizes of the pieces, with namespaces,
// CDATA, entities and attributes as the whole document has them; malformed
// and truncated bodies fail, as a parse of the whole body would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "fixture_server.h"
#include "vim/fault.h"
#include "vim/response.h"
#include "vim/retrieve_result.h"
#include "vim/xml.h"

namespace vmwp::vim {
namespace {

constexpr const char* kMethod = "RetrievePropertiesEx";
constexpr const char* kUrl = "https://h/sdk";

// The steps are local names, without prefixes: the first one has to match <soapenv:Envelope>, and
// the last one also matches an element written as <vim:objects>.
const std::vector<std::string> kObjectsPath = {"Envelope", "Body", "RetrievePropertiesExResponse",
                                               "returnval", "objects"};

// What an answer's objects say, with each value's resolved type and its
// markup as pugixml reads it.
std::string Describe(pugi::xml_node objects) {
  // The result is plain text that owns its contents, so it can be kept and compared after the node
  // and its document are gone.
  ObjectContent o = DecodeObjectContent(objects);
  std::ostringstream out;
  out << o.obj.type << ":" << o.obj.value;
  for (const Property& p : o.propSet) {
    out << " " << p.name << "[" << XsiType(p.val) << "]=";
    // Raw output adds no indentation, and it keeps a CDATA section distinct from escaped text. Two
    // readings therefore compare equal only if the markup of the value agrees, not just its text.
    p.val.print(out, "", pugi::format_raw);
  }
  for (const MissingProperty& m : o.missingSet) {
    out << " missing " << m.path << "[" << XsiType(Child(m.fault, "fault")) << "]";
  }
  return out.str();
}

// Both ways of reading an answer end in this form, so that they can be compared. Whole fills in
// only ok, objects and token; error and objects_left_in_answer keep their defaults there and say
// nothing about its reading.
struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<std::string> objects;
  std::string token;
  bool objects_left_in_answer = false;
};

// Through the reader, fed `piece` bytes at a time.
Outcome Streamed(const std::string& body, size_t piece) {
  Outcome out;
  // The node is turned into text inside the callback, so nothing that points into the streamed
  // document outlives the call. The objects land in the order in which the reader hands them over.
  ElementStream stream{kObjectsPath, [&](std::shared_ptr<const Document>, pugi::xml_node node) {
                         out.objects.push_back(Describe(node));
                         return true;
                       }};
  ResponseReader reader(kMethod, kUrl, std::move(stream));
  // The last piece may be shorter, as substr stops at the end of the body. When Feed refuses a
  // piece the loop ends early, but Finish is still called, because that is where the error comes
  // out.
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!reader.Feed(std::string_view(body).substr(at, piece))) break;
  }
  auto r = reader.Finish(200, "OK");
  out.ok = r.ok();
  if (!r.ok()) {
    out.error = r.error().Text();
    return out;
  }
  // Both fields are read from the answer that remains after streaming, not from the objects handed
  // over: the token has to survive in it, and the objects should not.
  out.token = ChildText(r->returnval(), "token");
  out.objects_left_in_answer = static_cast<bool>(Child(r->returnval(), "objects"));
  return out;
}

// The reference: the whole body parsed at once, as pugixml alone reads it.
Outcome Whole(std::string body) {
  // The body is taken by value because pugixml parses in place: it rewrites the buffer, and the
  // nodes point into it. As a parameter it outlives the local document.
  Outcome out;
  pugi::xml_document doc;
  // Only escapes and CDATA are switched on, so comments and processing instructions leave no nodes
  // behind. An <objects> written inside a comment can thus never be counted by the loop below.
  out.ok = static_cast<bool>(
      doc.load_buffer_inplace(body.data(), body.size(), pugi::parse_escapes | pugi::parse_cdata));
  if (!out.ok) return out;
  pugi::xml_node node = doc.document_element();
  // Another root element still counts as a successful parse. The outcome is then ok with no
  // objects and an empty token, which is also what the streamed reading has to report.
  if (LocalName(node) != "Envelope") return out;
  node = Child(Child(Child(node, "Body"), "RetrievePropertiesExResponse"), "returnval");
  for (pugi::xml_node o = Child(node, "objects"); o; o = NextSame(o)) {
    out.objects.push_back(Describe(o));
  }
  out.token = ChildText(node, "token");
  return out;
}

// The soapenv, xsd and xsi prefixes are declared on the root only, far from the objects that use
// them. An object read apart from the rest must still get its xsi:type resolved.
std::string Envelope(const std::string& returnval) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
         "<RetrievePropertiesExResponse xmlns=\"urn:vim25\"><returnval>" +
         returnval +
         "</returnval></RetrievePropertiesExResponse></soapenv:Body></soapenv:Envelope>";
}

// Markup that holds '<' and '>' where no element starts or ends, and
// prefixes declared at every level.
std::string Tricky() {
  // Each part would mislead a plain search for tags: a complete object inside a comment,
  // </objects> inside CDATA, the word in a processing instruction, a start tag with a space before
  // its end, and "/>" inside an attribute value. The empty <objects/> at the end is a real element
  // and counts as an object.
  return Envelope(
      "<!-- <objects><obj type=\"X\">comment</obj></objects> -->"
      "<objects><obj type='VirtualMachine'>vm-1</obj>"
      "<propSet><name>config.annotation</name>"
      "<val xsi:type=\"xsd:string\"><![CDATA[</objects><objects> a < b ]]></val></propSet>"
      "<propSet><name>name</name><val xsi:type=\"xsd:string\">R&amp;D &lt;web&gt; &#x41;&#66;</val>"
      "</propSet></objects>"
      "<?pi objects?>"
      "<objects ><obj type=\"VirtualMachine\" note=\"a/>b\">vm-2</obj>"
      "<propSet><name>summary</name><val xmlns:XMLSchema-instance="
      "\"http://www.w3.org/2001/XMLSchema-instance\" "
      "XMLSchema-instance:type=\"VirtualMachineSummary\">"
      "<config><name>two</name></config></val></propSet></objects>"
      "<objects/>"
      "<token>t-7</token>");
}

TEST(ResponseStreamTest, ObjectsComeOneAtATimeWhateverThePieceSize) {
  // Three objects are expected, as the one in the comment does not count. The character references
  // &#x41;&#66; come out as AB, while &amp; and &lt; are escaped again when the value is printed.
  // The last entry, a lone colon, is <objects/>: an empty type and an empty value around the
  // separator.
  const std::vector<std::string> expected = {
      "VirtualMachine:vm-1 config.annotation[string]=<val xsi:type=\"xsd:string\"><![CDATA[</"
      "objects><objects> a < b ]]></val> name[string]=<val xsi:type=\"xsd:string\">R&amp;D "
      "&lt;web&gt; AB</val>",
      "VirtualMachine:vm-2 summary[VirtualMachineSummary]=<val "
      "xmlns:XMLSchema-instance=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "XMLSchema-instance:type=\"VirtualMachineSummary\"><config><name>two</name></config></val>",
      ":",
  };
  const std::string body = Tricky();
  // One byte at a time puts a boundary inside each tag, entity and CDATA marker; the last size
  // delivers the whole body in a single call.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, body.size()}) {
    Outcome got = Streamed(body, piece);
    ASSERT_TRUE(got.ok) << piece << ": " << got.error;
    EXPECT_EQ(got.objects, expected) << "pieces of " << piece;
    EXPECT_EQ(got.token, "t-7") << piece;
    // The answer that stays behind holds none of them.
    EXPECT_FALSE(got.objects_left_in_answer) << piece;
  }
  // The expected texts are written by hand, so they are held against pugixml's own reading too. A
  // slip in them shows up here and is not mistaken for a fault of the reader.
  EXPECT_EQ(Whole(body).objects, expected);
}

// Inside an object only elements of its own name nest; names that merely
// begin the same, and the same local name under another prefix, do not
// end it.
TEST(ResponseStreamTest, ElementsOfTheSameNameInsideAnObjectNest) {
  // The first object nests further <objects>, one of them empty and one with ">" and "/>" in an
  // attribute, and has an end tag broken by a newline. The second one is <vim:objects>, so the
  // plain <objects> inside it must not close it. The third has spaces before the ">" of its end
  // tag.
  const std::string body = Envelope(
      "<objects><obj type=\"A\">a</obj><propSet><name>p</name><val xsi:type=\"W\">"
      "<objects><objects/><objectsX>1</objectsX></objects\n><objectSet>2</objectSet>"
      "<objects a=\"x>y/>\">3</objects></val></propSet></objects>"
      "<vim:objects xmlns:vim=\"urn:vim25\"><obj type=\"B\">b</obj><propSet><name>q</name>"
      "<val><objects>in</objects><vim:objectsY/></val></propSet></vim:objects>"
      "<objects><obj type=\"C\">c</obj><propSet><name>r</name><val>x</val></propSet>"
      "</objects  >");
  const Outcome whole = Whole(body);
  ASSERT_TRUE(whole.ok) << whole.error;
  // The reference has to find exactly the three outer objects. Without this check, two readings
  // that were wrong in the same way would still agree below.
  ASSERT_EQ(whole.objects.size(), 3u);
  // The brackets are empty because this <val> carries no xsi:type.
  EXPECT_EQ(whole.objects[2], "C:c r[]=<val>x</val>");
  // Sizes 1 to 12 are all tried, then the step grows to 97, giving 109, 206 and so on up to the
  // length of the body. The small sizes move the boundaries through each piece of markup, and the
  // large ones keep the number of runs low.
  for (size_t piece = 1; piece <= body.size(); piece += piece < 12 ? 1 : 97) {
    Outcome got = Streamed(body, piece);
    ASSERT_TRUE(got.ok) << piece << ": " << got.error;
    EXPECT_EQ(got.objects, whole.objects) << "pieces of " << piece;
    EXPECT_FALSE(got.objects_left_in_answer) << piece;
  }
}

// A reader that was set up to stream objects must still recognise an answer that has none, be it a
// fault or a result with other elements.
TEST(ResponseStreamTest, FaultsAndOtherAnswersAreReadAsBefore) {
  // A fault in pieces is the same fault.
  ResponseReader reader(kMethod, kUrl,
                        ElementStream{kObjectsPath, [](std::shared_ptr<const Document>,
                                                       pugi::xml_node) { return true; }});
  std::string body = testing::Fixture("fault_not_authenticated.xml");
  for (char c : body) reader.Feed(std::string_view(&c, 1));
  // The fault has to win over the HTTP status: the error carries the server's own message and
  // nothing of the 500 or its reason phrase.
  auto r = reader.Finish(500, "Internal Server Error");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsNotAuthenticated(r.error())) << r.error().Text();
  EXPECT_EQ(r.error().Text(), "ServerFaultCode: The session is not authenticated.");

  // Elements at other places are left in the answer.
  Outcome other = Streamed(Envelope("<token>x</token>") + "\n", 5);
  // The path ends in objects, so the token is not handed to the callback and is found in the
  // answer afterwards. The newline added after the root element does not make the body malformed.
  ASSERT_TRUE(other.ok) << other.error;
  EXPECT_TRUE(other.objects.empty());
  EXPECT_EQ(other.token, "x");
}

TEST(ResponseStreamTest, MalformedAndTruncatedBodiesFailWithTheirOffset) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::string good = Envelope("<objects><obj type=\"A\">a</obj></objects>");
  // The first case cuts 20 bytes after this point: 9 for <objects> and 11 for the start of the obj
  // tag, which ends the body just behind the opening quote of its attribute. The second case cuts
  // into the end tag of the envelope. In both, the reported offset is the length of what was sent.
  const size_t objects_at = good.find("<objects>");
  // The mismatch is in the second object, when the first is already complete. The expected offset
  // is that of the name in the end tag, hence the 2 added for "</".
  const std::string bad_object =
      Envelope("<objects><obj type=\"A\">a</obj></objects><objects><obj>b</ob></objects>");
  const std::string bad_token =
      Envelope("<objects><obj type=\"A\">a</obj></objects><token>x</tokn>");
  const Case cases[] = {
      {good.substr(0, objects_at + 20),
       "malformed answer: unexpected end of data at offset " + std::to_string(objects_at + 20)},
      {good.substr(0, good.size() - 3),
       "malformed answer: unexpected end of data at offset " + std::to_string(good.size() - 3)},
      // Offsets count in the whole body, also behind objects already gone.
      {bad_object, "malformed answer: Start-end tags mismatch at offset " +
                       std::to_string(bad_object.find("</ob>") + 2)},
      {bad_token, "malformed answer: Start-end tags mismatch at offset " +
                      std::to_string(bad_token.find("</tokn>") + 2)},
      {Envelope("<objects><obj type=\"A\"><![CDATA[a</obj></objects>"),
       "malformed answer: unexpected end of data at offset"},
  };
  for (const Case& c : cases) {
    Outcome got = Streamed(c.body, 16);
    ASSERT_FALSE(got.ok) << c.body;
    // This compares only the start of the text, since the unclosed CDATA case gives its message
    // without the number that follows.
    EXPECT_EQ(
        got.error.rfind(std::string("Post \"https://h/sdk\": ") + kMethod + ": " + c.error, 0), 0u)
        << got.error;
  }
}

// Every truncation fails, and random damage to recorded answers is judged
// exactly as a parse of the whole body judges it.
TEST(ResponseStreamTest, DamagedAnswersAgreeWithAWholeParse) {
  // The first two bodies come from fixtures, and the third adds constructs chosen to be awkward.
  const std::string recorded[] = {testing::Fixture("missing_set.xml"),
                                  testing::Fixture("page1.xml"), Tricky()};
  // Mostly characters that can open, close or break markup, with a space and a plain letter among
  // them. They are single bytes, so sizeof gives their number, 13, for the draws below.
  const char damage[] = {'<', '>', '/', '"', '\'', '&', ';', ']', '!', '?', '-', ' ', 'x'};
  // The fixed seed makes each run repeat the same damage, so a failure can be reproduced. One
  // generator serves all bodies in turn; adding a body ahead of others or changing the number of
  // rounds changes what the later ones get.
  std::mt19937 rng(20261215);
  for (const std::string& body : recorded) {
    Outcome intact = Streamed(body, 13);
    ASSERT_TRUE(intact.ok) << intact.error;
    // Without objects in the intact answer, the comparisons below could pass while checking
    // nothing.
    ASSERT_FALSE(intact.objects.empty());

    // Blanks and newlines after the root element are left out, because a cut among them would
    // still leave a complete document. Each cut below end loses at least the final ">", and a cut
    // of 0 tries the empty body.
    size_t end = body.find_last_not_of(" \n") + 1;
    for (size_t cut = 0; cut < end; ++cut) {
      Outcome got = Streamed(body.substr(0, cut), 13);
      EXPECT_FALSE(got.ok) << "truncated at " << cut;
    }

    for (int round = 0; round < 3000; ++round) {
      std::string bad = body;
      size_t at = std::uniform_int_distribution<size_t>(0, bad.size() - 1)(rng);
      // The rounds take turns, so each body gets 1000 deletions, 1000 replacements and 1000
      // insertions. A replacement may happen to draw the character already there; the two readings
      // must then agree on an intact body.
      switch (round % 3) {
        case 0:
          bad.erase(at, 1);
          break;
        case 1:
          bad[at] = damage[rng() % sizeof(damage)];
          break;
        default:
          bad.insert(at, 1, damage[rng() % sizeof(damage)]);
      }
      Outcome whole = Whole(bad);
      // Pieces of 1 to 40 bytes, drawn anew each round, so that the damage falls at varying
      // distances from a boundary.
      Outcome got = Streamed(bad, 1 + rng() % 40);
      // Damage does not always break the document: a changed letter in a text leaves it well
      // formed. What counts is the same verdict from both sides, and where both accept the body,
      // the same objects and token.
      ASSERT_EQ(got.ok, whole.ok) << "damage at " << at << ": " << got.error << "\n" << bad;
      if (got.ok) {
        EXPECT_EQ(got.objects, whole.objects) << bad;
        EXPECT_EQ(got.token, whole.token) << bad;
      }
    }
  }
}

// What is kept whole (without a stream, the whole answer) may not grow past
// kMaxKeptAnswer; what a stream takes element by element may.
TEST(ResponseStreamTest, AnswersKeptWholeHaveASizeLimit) {
  const std::string head =
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soapenv:Body><LoginResponse xmlns=\"urn:vim25\"><returnval><key>";
  const std::string filler(1 << 20, 'x');
  // No stream is given, so all that is fed counts towards what is kept.
  ResponseReader reader("Login", kUrl);
  bool fed = reader.Feed(head);
  size_t sent = head.size();
  // The bound lies one filler beyond the limit, so the loop ends even if Feed never refuses. In
  // that case fed is still true and the check after the loop fails.
  while (fed && sent <= kMaxKeptAnswer + filler.size()) {
    fed = reader.Feed(filler);
    sent += filler.size();
  }
  EXPECT_FALSE(fed) << "reading stops at the limit";
  auto got = reader.Finish(200, "OK");
  ASSERT_FALSE(got.ok());
  // The body was never closed, yet the error is about the size and not about an unexpected end of
  // data.
  EXPECT_EQ(got.error().Text(),
            std::string("Post \"") + kUrl + "\": Login: the answer is larger than 32 MB");
}

// What a stream hands over element by element has limits too: one element
// (a 40 MB object) and one unfinished tag, each failing with the endpoint and
// what broke it, and reading stops there, while elements within the limits
// before it have been handed over.
TEST(ResponseStreamTest, StreamedElementsAndUnfinishedTagsHaveSizeLimits) {
  const std::string small =
      "<objects><obj type=\"HostSystem\">host-1</obj><propSet><name>name</name>"
      "<val xsi:type=\"xsd:string\">esx1</val></propSet></objects>";
  const std::string big_open =
      "<objects><obj type=\"HostSystem\">host-12</obj><propSet><name>config</name>"
      "<val xsi:type=\"xsd:string\">";
  const std::string big_close = "</val></propSet></objects>";
  // At 40 MB it exceeds the 32 MB allowed for one element, and by far the 1 MB allowed for an
  // unfinished tag.
  const std::string filler(size_t{40} << 20, 'x');
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // This text is never fed; it only serves to find where the oversized part begins. All three
  // bodies start with the same envelope and the same small object, so one offset holds for each of
  // them.
  const std::string head = Envelope(small + big_open);
  // The first error can name HostSystem host-12 because <obj> comes before the filler. The second
  // object has no <obj>, so only its offset identifies it. In the third, the filler sits in an
  // attribute value whose tag is not closed until after it.
  const Case cases[] = {
      {"an element of 40 MB", Envelope(small + big_open + filler + big_close),
       "the element <objects> of HostSystem host-12 (at offset " +
           std::to_string(head.find(big_open)) + ") is larger than 32 MB"},
      {"an unnamed element of 40 MB",
       Envelope(small + "<objects><propSet>" + filler + "</propSet></objects>"),
       "the element <objects> (at offset " + std::to_string(head.find(big_open)) +
           ") is larger than 32 MB"},
      {"a tag that never ends", Envelope(small + "<objects a=\"" + filler + "\"/>"),
       "the markup at offset " + std::to_string(head.find(big_open)) + " is unfinished after 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects;
    ElementStream stream{kObjectsPath, [&](std::shared_ptr<const Document>, pugi::xml_node node) {
                           objects.push_back(Describe(node));
                           return true;
                         }};
    ResponseReader reader(kMethod, kUrl, std::move(stream));
    size_t fed = 0;
    constexpr size_t kPiece = 64 << 10;
    // A refused piece is not added to fed, which therefore stays below the size of the body
    // exactly when reading stopped early.
    while (fed < c.body.size() && reader.Feed(std::string_view(c.body).substr(fed, kPiece))) {
      fed += kPiece;
    }
    EXPECT_LT(fed, c.body.size()) << "reading stops at the limit";
    // The 2 MB above the limit of 32 leave room for the pieces and some buffering, but not for
    // taking in the whole 40 MB first.
    EXPECT_LT(fed, size_t{34} << 20) << "and not long after it";
    auto got = reader.Finish(200, "OK");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(),
              std::string("Post \"") + kUrl + "\": " + kMethod + ": " + c.error);
    // The small object arrived before the limit was reached, and nothing of the oversized element
    // was handed over.
    EXPECT_EQ(objects,
              std::vector<std::string>{
                  "HostSystem:host-1 name[string]=<val xsi:type=\"xsd:string\">esx1</val>"});
  }
}

// An element within the limit, however it arrives, is handed over whole.
TEST(ResponseStreamTest, LargeElementsWithinTheLimitPass) {
  const std::string value(size_t{8} << 20, 'y');
  const std::string body = Envelope(
      "<objects><obj type=\"HostSystem\">host-3</obj><propSet><name>n</name>"
      "<val xsi:type=\"xsd:string\">" +
      value + "</val></propSet></objects>");
  // With pieces of 16 KB the element is spread over more than 512 of them; with the size of the
  // body it arrives in one call.
  for (size_t piece : {size_t{1} << 14, body.size()}) {
    // It starts at 0, so the comparison at the end also fails when the callback is never called.
    size_t length = 0;
    ElementStream stream{kObjectsPath, [&](std::shared_ptr<const Document>, pugi::xml_node node) {
                           length = std::strlen(Child(Child(node, "propSet"), "val").text().get());
                           return true;
                         }};
    ResponseReader reader(kMethod, kUrl, std::move(stream));
    for (size_t at = 0; at < body.size(); at += piece) {
      ASSERT_TRUE(reader.Feed(std::string_view(body).substr(at, piece)));
    }
    ASSERT_TRUE(reader.Finish(200, "OK").ok()) << piece;
    EXPECT_EQ(length, value.size()) << piece;
  }
}

}  // namespace
}  // namespace vmwp::vim
