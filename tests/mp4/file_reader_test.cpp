#include "mp4/file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/input_file.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FileReader, OpenResults) {
  test::TempDir dir;
  WriteText(dir / "a.bin", "0123456789");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    std::filesystem::path path;
    int mode;
    int result;
    const char* stderrText;
  } cases[] = {
      {"", FileReader::kRead, -1, ""},
      {dir / "missing.bin", FileReader::kRead, -2, "ERROR: can not open file.\n"},
      {dir / "missing.bin", FileReader::kExclusive, -2, "ERROR: can not open file.\n"},
      {dir.path(), FileReader::kRead, -2, "ERROR: can not open file.\n"},    // not a regular file
      {dir / "pipe", FileReader::kRead, -2, "ERROR: can not open file.\n"},  // nor waits on a FIFO
      {dir / "a.bin", 3, -3, "ERROR: unknown open mode.\n"},
      {dir / "a.bin", -1, -3, "ERROR: unknown open mode.\n"},
      {dir / "a.bin", FileReader::kRead, 0, ""},
      {dir / "a.bin", FileReader::kExclusive, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string() + " mode " + std::to_string(c.mode));
    FileReader reader;
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.Open(c.path, c.mode), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
    EXPECT_EQ(reader.IsOpen(), c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(reader.Size(), 10u);
    }
  }
}

TEST(FileReader, ReadSeekAndEndOfFile) {
  test::TempDir dir;
  WriteText(dir / "a.bin", "0123456789");
  FileReader reader;
  ASSERT_EQ(reader.Open(dir / "a.bin", FileReader::kRead), 0);
  char buffer[16] = {};
  EXPECT_EQ(reader.Read(buffer, 0), 0);
  EXPECT_EQ(reader.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(reader.Seek(2, FileReader::kCurrent), 6);
  EXPECT_EQ(reader.AtEnd(), 0);  // looks ahead without moving
  EXPECT_EQ(reader.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], '6');
  EXPECT_EQ(reader.Seek(-2, FileReader::kEnd), 8);
  EXPECT_EQ(reader.Read(buffer, 16), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(reader.AtEnd(), 1);
  EXPECT_EQ(reader.Seek(-1, FileReader::kBegin), -1);
  EXPECT_EQ(reader.Seek(100, FileReader::kBegin), 100);  // past the end, as lseek allows
  EXPECT_EQ(reader.AtEnd(), 1);
  EXPECT_EQ(reader.Read(buffer, 4), 0);
}

// Readers of one input each keep their own position, so the file check, the probe and the
// decoder never move each other.
TEST(FileReader, ReadersOfOneInputKeepTheirOwnPlace) {
  test::TempDir dir;
  WriteText(dir / "a.bin", "0123456789");
  const auto input = InputFile::Open(dir / "a.bin");
  ASSERT_NE(input, nullptr);
  FileReader first;
  FileReader second;
  ASSERT_EQ(first.Attach(input), 0);
  ASSERT_EQ(second.Attach(input), 0);
  EXPECT_EQ(first.Size(), 10u);
  char buffer[4] = {};
  ASSERT_EQ(first.Seek(6, FileReader::kBegin), 6);
  ASSERT_EQ(second.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "01");
  ASSERT_EQ(first.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(first.AtEnd(), 1);
  EXPECT_EQ(second.AtEnd(), 0);
  ASSERT_EQ(second.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], '2');
  EXPECT_EQ(FileReader().Attach(nullptr), -1);
}

TEST(FileReader, ClosedReaderRefusesEveryOperation) {
  FileReader reader;
  char byte;
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.Read(&byte, 1), -1);
  EXPECT_EQ(reader.Seek(0, FileReader::kBegin), -1);
  EXPECT_EQ(reader.AtEnd(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file is not valid.\nERROR: file is not valid.\nERROR: file is not valid.\n");
}

TEST(FileReader, CreateTruncatesAndUnsharedModesExcludeEachOther) {
  test::TempDir dir;
  const auto path = dir / "a.bin";
  WriteText(path, "old contents");

  FileReader writer;
  ASSERT_EQ(writer.Open(path, FileReader::kCreate), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  FileReader other;
  testing::internal::CaptureStderr();
  EXPECT_EQ(other.Open(path, FileReader::kExclusive), -2);
  EXPECT_EQ(other.Open(path, FileReader::kCreate), -2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(other.Open(path, FileReader::kRead), 0) << "shared reading stays possible";

  writer.Close();
  EXPECT_EQ(other.Open(path, FileReader::kExclusive), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // A refused create must not have emptied someone else's file either.
  WriteText(dir / "b.bin", "keep");
  FileReader holder;
  ASSERT_EQ(holder.Open(dir / "b.bin", FileReader::kExclusive), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(other.Open(dir / "b.bin", FileReader::kCreate), -2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::filesystem::file_size(dir / "b.bin"), 4u);
}

}  // namespace
}  // namespace quarvix
