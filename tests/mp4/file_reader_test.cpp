/*
 * Tests FileReader, which opens a regular file by path or attaches to a shared InputFile and reads
 * and seeks it with lseek-like results. Failures go to the Log it is built with as error lines
 * from module mp4, and nothing reaches stderr. Opening returns -1 for an empty path without a
 * complaint, and -2 with one for a missing file, a directory or a FIFO. A reader never opened
 * returns -1 from Read, Seek and AtEnd, and readers attached to one input keep separate positions.
 */
#include "mp4/file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

// Writes in binary mode so the file holds exactly the text's bytes, ten in these tests.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The reader's complaints, as its log receives them.
struct Complaints {
  // The log's callback holds this object's address, so the Complaints must outlive the reader that
  // logs to it.
  Log log() {
    return Log([this](const LogEntry& entry) { entries.push_back(entry); });
  }
  std::vector<LogEntry> entries;
};

TEST(FileReader, OpenResults) {
  test::TempDir dir;
  WriteText(dir / "a.bin", "0123456789");
  // mkfifo makes a named pipe, which Open must refuse with -2 rather than open.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    std::filesystem::path path;
    int result;
    bool complains;
  } cases[] = {
      {"", -1, false},           {dir / "missing.bin", -2, true},
      {dir.path(), -2, true},    // not a regular file
      {dir / "pipe", -2, true},  // nor waits on a FIFO
      {dir / "a.bin", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    Complaints complaints;
    FileReader reader(complaints.log());
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.Open(c.path), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is printed past the log";
    ASSERT_EQ(complaints.entries.size(), c.complains ? 1u : 0u);
    if (c.complains) {
      EXPECT_EQ(complaints.entries[0].level, LogLevel::kError);
      EXPECT_EQ(complaints.entries[0].module, "mp4");
      EXPECT_EQ(complaints.entries[0].line, "can not open file.");
    }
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
  ASSERT_EQ(reader.Open(dir / "a.bin"), 0);
  char buffer[16] = {};
  // Reading 4 bytes leaves the position at 4, so seeking 2 from there gives 6. Seeking 2 back from
  // the end of the 10 bytes gives 8, and only 2 of the 16 requested bytes remain.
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
  // A negative absolute position fails with -1, while a position past the end succeeds and then
  // reads nothing.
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
  // Both readers attach to one InputFile. The first seeking to 6 does not move the second, which
  // still reads from 0.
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
  // Attaching to no input fails with -1.
  EXPECT_EQ(FileReader().Attach(nullptr), -1);
}

TEST(FileReader, ClosedReaderRefusesEveryOperation) {
  Complaints complaints;
  FileReader reader(complaints.log());
  char byte;
  testing::internal::CaptureStderr();
  // Each refused operation logs its own line, so the three calls give three entries.
  EXPECT_EQ(reader.Read(&byte, 1), -1);
  EXPECT_EQ(reader.Seek(0, FileReader::kBegin), -1);
  EXPECT_EQ(reader.AtEnd(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(complaints.entries.size(), 3u);
  for (const LogEntry& entry : complaints.entries) {
    EXPECT_EQ(entry.level, LogLevel::kError);
    EXPECT_EQ(entry.module, "mp4");
    EXPECT_EQ(entry.line, "file is not valid.");
  }
}

}  // namespace
}  // namespace quarvix
