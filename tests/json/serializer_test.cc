/*
 * Drives the JSON reader and writer handed out by FactoryJSONImpl over strings, files, streams and
 * byte strings. Failures are told apart by the code that GetErrorCode takes from the returned
 * error, and in places by the inner error, which keeps the system or parser cause. File tests work
 * in a temporary directory held by the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exception/exception.h"
#include "json/codes.h"
#include "json/factory.h"
#include "json/file.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace vmwp::json {
namespace {

struct Item {
  std::string Name;
  int Size = 0;
  static const Record<Item>& JsonRecord() {
    static const Record<Item> r(Field("name", &Item::Name), Field("size", &Item::Size));
    return r;
  }
};

class SerializerTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Members are initialised in declaration order: the two references come from factory_ and dir_
  // from tmp_, so each source must stay above what uses it.
  FactoryJSONImpl factory_;
  const DeserializerJSON& reader_ = factory_.GetDeserializerJSON();
  const SerializerJSON& writer_ = factory_.GetSerializerJSON();
  testsupport::TempDir tmp_{"vmwp-json"};
  const std::filesystem::path dir_ = tmp_.path();
};

TEST_F(SerializerTest, ReadStringCodes) {
  struct Case {
    std::string text;
    std::string code;  // "" for success
  };
  // A closing bracket or only blanks is an invalid stream, while the empty string has a code of
  // its own. A lone "{" starts properly and fails later, in deserializing. Only the first of two
  // values is read.
  const Case cases[] = {
      {"{}", ""},
      {"}", kJSONInvalidStream},
      {" \n ]", kJSONInvalidStream},
      {"   ", kJSONInvalidStream},
      {"", kJSONBlankString},
      {R"({"size":"big"})", kJSONFailedToDeserialize},
      {"{", kJSONFailedToDeserialize},
      {R"({"name":"n"} {"name":"ignored"})", ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so the "{}" case can show that absent keys leave the item unchanged.
    Item item{"keep", 3};
    runtime::Error err = reader_.ReadString(&item, c.text);
    EXPECT_EQ(exception::GetErrorCode(err), c.code) << c.text;
    if (c.text == "{}") {
      EXPECT_EQ(item.Name, "keep");
      EXPECT_EQ(item.Size, 3);
    }
  }
  // A bare nullptr has its own type, with no pointee to deduce, so it is tried apart from a null
  // Item pointer.
  Item* none = nullptr;
  EXPECT_EQ(exception::GetErrorCode(reader_.ReadString(none, "{}")), kJSONNotAPointerOrNil);
  EXPECT_EQ(exception::GetErrorCode(reader_.ReadString(nullptr, "{}")), kJSONNotAPointerOrNil);
  Item item;
  runtime::Error err = reader_.ReadString(&item, R"({"size":"big"})");
  EXPECT_EQ(exception::GetInnerError(err).Text(),
            "json: cannot unmarshal string into field size of type int32");
}

TEST_F(SerializerTest, ReadFileCodesKeepSystemError) {
  Item item;
  runtime::Error err = reader_.ReadFile(&item, Path("missing.json"));
  EXPECT_EQ(exception::GetErrorCode(err), kJSONFileNotFound);
  EXPECT_EQ(ErrnoOf(exception::GetInnerError(err)), ENOENT);
  EXPECT_EQ(exception::GetInnerError(err).Text(),
            "open " + Path("missing.json") + ": no such file or directory");

  EXPECT_EQ(exception::GetErrorCode(reader_.ReadFile(&item, "")), kJSONEmptyFilePath);
  // A directory exists but cannot be read as a file, so it gets the general code, not the one for
  // a missing file.
  EXPECT_EQ(exception::GetErrorCode(reader_.ReadFile(&item, dir_.string())),
            kJSONInvalidFilePathOrUnableToRead);
  if (::geteuid() != 0) {  // root reads anything
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(Path("locked.json")) << "{}";
    ::chmod(Path("locked.json").c_str(), 0);
    EXPECT_EQ(exception::GetErrorCode(reader_.ReadFile(&item, Path("locked.json"))),
              kJSONFilePermissionDenied);
  }
  std::ofstream(Path("ok.json")) << R"({"NAME":"disk","size":2})";
  ASSERT_FALSE(reader_.ReadFile(&item, Path("ok.json")));
  EXPECT_EQ(item.Name, "disk");
  EXPECT_EQ(item.Size, 2);
}

TEST_F(SerializerTest, WriteFileTruncatesAndIndentsByThree) {
  std::string path = Path("out.json");
  // Longer than the JSON written next, so leftover x's would show if the file were not truncated.
  std::ofstream(path) << std::string(200, 'x');
  std::map<std::string, std::string> m{{"key", "a<b"}};
  ASSERT_FALSE(writer_.WriteFile(path, m));
  EXPECT_EQ(testsupport::ReadAll(path), "{\n   \"key\": \"a\\u003cb\"\n}\n");

  EXPECT_EQ(exception::GetErrorCode(writer_.WriteFile("", m)), kJSONEmptyFilePath);
  // Missing parent directories are not created; the write fails.
  EXPECT_EQ(exception::GetErrorCode(writer_.WriteFile(Path("no/such/dir.json"), m)),
            kErrJSONFileCreateError);
}

TEST_F(SerializerTest, WriteAndByteStream) {
  std::vector<Item> items{{"a", 1}};
  auto bytes = writer_.WriteByteStream(items);
  ASSERT_TRUE(bytes.ok());
  // Each level adds three spaces, so the keys inside the array's object sit at six.
  EXPECT_EQ(*bytes, "[\n   {\n      \"name\": \"a\",\n      \"size\": 1\n   }\n]\n");
  std::ostringstream os;
  ASSERT_FALSE(writer_.Write(os, items));
  EXPECT_EQ(os.str(), *bytes);

  // JSON has no form for NaN, which makes it a simple value that cannot be serialized.
  std::vector<double> bad{std::nan("")};
  EXPECT_EQ(exception::GetErrorCode(writer_.WriteByteStream(bad).error()),
            kErrJSONFailedToSerialize);
}

}  // namespace
}  // namespace vmwp::json
