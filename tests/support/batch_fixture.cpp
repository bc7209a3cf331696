#include "support/batch_fixture.h"

#include "session/batch_start.h"
#include "support/media_inspector.h"

namespace quarvix::test {

void LogCollector::AppendLog(const LogEntry& entry) {
  const std::string& line = entry.line;
  std::lock_guard lock(mutex_);
  log_ += line;
  if (line.empty() || line.back() != '\n') log_ += '\n';
}

std::string LogCollector::log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void LogCollector::Clear() {
  std::lock_guard lock(mutex_);
  log_.clear();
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
  std::filesystem::create_directories(folder);
  BatchRequest request;
  request.files = std::move(files);
  request.outputFolder = folder;
  request.description = JobDescriptionFrom(settings);
  BatchRun run(state, formats, callbacks, powerOff);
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
  EXPECT_TRUE(FirstPicture(path, p.i420, p.width, p.height, error)) << error;
  return p;
}

}  // namespace quarvix::test
