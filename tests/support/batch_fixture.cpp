/*
 * Helpers for batch tests. LogCollector gathers log entries under a mutex, so job threads can
 * append while a test reads them as joined text. BatchFixture allocates the frame pool, resets
 * settings and makes clips in its directory. Stamp then runs a batch through PrepareBatch and
 * StartBatch as the front end does, waits for it to end and returns how many files were stamped.
 */
#include "support/batch_fixture.h"

#include <optional>

#include "session/batch_start.h"
#include "support/media_inspector.h"

namespace quarvix::test {

namespace {

// Joins the lines, optionally keeping one level only, and adds a newline to each line that lacks
// one; an empty line becomes "\n" alone.
std::string Joined(const std::vector<LogEntry>& entries, const std::optional<LogLevel>& level) {
  std::string text;
  for (const LogEntry& entry : entries) {
    if (level && entry.level != *level) continue;
    text += entry.line;
    if (entry.line.empty() || entry.line.back() != '\n') text += '\n';
  }
  return text;
}

}  // namespace

void LogCollector::AppendLog(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

std::string LogCollector::log() {
  std::lock_guard lock(mutex_);
  return Joined(entries_, std::nullopt);
}

std::string LogCollector::log(LogLevel level) {
  std::lock_guard lock(mutex_);
  return Joined(entries_, level);
}

void LogCollector::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void BatchFixture::SetUp() {
  ASSERT_TRUE(state.pool.Allocate());
  ResetSettings(settings);
  settings.outputSizeIndex = 7;
  formats = FormatTables::Defaults();
}

std::filesystem::path BatchFixture::Clip(const std::string& name, const ClipOptions& options) {
  std::string error;
  const auto path = dir / name;
  EXPECT_TRUE(GenerateClip(path, options, &error)) << error;
  return path;
}

// A refused batch passes its refusal text, caption and icon to callbacks.Message and returns false
// without starting anything.
bool StartAsFrontEnd(BatchRun& run, const BatchRequest& request, const FormatTables& formats,
                     BatchCallbacks& callbacks) {
  const PreparedBatch batch =
      PrepareBatch(request, formats, {BuiltInBackEnds(), CachedProbeAnswer}, request.skipStamped);
  if (batch.Refused()) {
    callbacks.Message(batch.refusal, batch.refusalCaption, batch.refusalIcon);
    return false;
  }
  return StartBatch(run, batch, request.skipStamped);
}

int BatchFixture::Stamp(std::vector<std::filesystem::path> files,
                        const std::filesystem::path& folder, const JobThreads* threads) {
  // The folder is made first so the batch has somewhere to write; the request takes its
  // description from the settings as they are now.
  std::filesystem::create_directories(folder);
  BatchRequest request;
  request.files = std::move(files);
  request.outputFolder = folder;
  request.description = JobDescriptionFrom(settings);
  BatchRun run(state, formats, callbacks, powerOff);
  // Job threads are swapped in only when given; otherwise the run keeps its own.
  if (threads) run.SetJobThreads(*threads);
  EXPECT_TRUE(StartAsFrontEnd(run, request, formats, callbacks));
  run.Wait();
  return run.StampedCount();
}

size_t BatchFixture::FilesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.is_regular_file();
  return count;
}

Picture FirstPictureOf(const std::filesystem::path& path) {
  Picture p;
  std::string error;
  // A failed read fails the test with the error text and returns an empty Picture.
  EXPECT_TRUE(FirstPicture(path, p.i420, p.width, p.height, error)) << error;
  return p;
}

}  // namespace quarvix::test
