/*
 * Tests InputFile, which opens only regular files and reports the reason for any refusal through
 * an errno value. After opening, it keeps reading the file it opened at the size it had then.
 * Check reports whether the path was since replaced, moved or removed, or whether the file was
 * modified.
 */
#include "platform/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace quarvix {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAt(const InputFile& file, uint64_t offset, size_t count) {
  std::string text(count, '\0');
  const int64_t got = file.ReadAt(offset, text.data(), count);
  // A negative result from ReadAt becomes an empty string.
  text.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return text;
}

TEST(InputFile, OnlyRegularFilesOpenAndAFifoNeverWaits) {
  test::TempDir dir;
  // A FIFO is included because opening one for reading normally blocks until a writer comes; Open
  // must refuse it instead.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    fs::path path;
    int error;
  } cases[] = {
      {"", ENOENT}, {dir / "missing.mp4", ENOENT}, {dir.path(), EISDIR}, {dir / "pipe", EINVAL}};
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(InputFile::Open(c.path, &error), nullptr) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

// Whatever happens to the path, the open file reads as it was opened; what happened is told.
TEST(InputFile, ReadsTheFileItOpenedAndTellsWhatHappenedSince) {
  test::TempDir dir;
  const fs::path path = dir / "clip.mp4";
  const struct {
    const char* what;
    std::function<void()> change;
    InputFile::Change seen;
  } cases[] = {
      {"nothing", [] {}, InputFile::Change::kNone},
      {"renamed over",
       [&] {
         WriteText(dir / "other.mp4", "another recording, longer");
         fs::rename(dir / "other.mp4", path);
       },
       InputFile::Change::kReplaced},
      {"moved away", [&] { fs::rename(path, dir / "moved.mp4"); }, InputFile::Change::kReplaced},
      {"deleted", [&] { fs::remove(path); }, InputFile::Change::kReplaced},
      {"appended to", [&] { std::ofstream(path, std::ios::app) << "more"; },
       InputFile::Change::kModified},
      {"written in place",
       [&] {
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << "X";
         // The write keeps the size at 10, so the timestamp is pushed five seconds ahead to make
         // the change visible even when it lands in the same timestamp tick.
         fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
       },
       InputFile::Change::kModified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rewrites the ten bytes and opens the file again, so the cases do not affect one
    // another.
    WriteText(path, "0123456789");
    const auto file = InputFile::Open(path);
    ASSERT_NE(file, nullptr);
    c.change();
    // Renaming over, moving away and deleting count as kReplaced; appending and writing in place
    // count as kModified.
    EXPECT_EQ(file->Check(), c.seen);
    // The size stays 10 from the open, even after an append or a replacement.
    EXPECT_EQ(file->size(), 10u);
    // Reads stop at the size it had when opened.
    EXPECT_EQ(ReadAt(*file, 4, 100), "456789");
    // Offset 10 equals the size, so nothing is read.
    EXPECT_EQ(ReadAt(*file, 10, 4), "");
  }
}

}  // namespace
}  // namespace quarvix
