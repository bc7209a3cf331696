// A batch run in a test: the job's state, settings at their defaults with the source's size, a
// log that collects every line, and stamping a list of files into a folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/batch_run.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "stamp/format_tables.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix::test {

class LogCollector : public BatchCallbacks {
 public:
  void SelectEntry(int) override {}
  void AppendLog(const LogEntry& entry) override;
  void Progress(float) override {}
  void Message(const std::string&, const std::string&, MessageIcon) override {}
  void RunStateChanged(RunState) override {}
  // Every line, one per line.
  std::string log();
  // The lines of one level only, one per line.
  std::string log(LogLevel level);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

class NoPowerOff : public PowerOff {
 public:
  bool Request() override { return false; }
};

// Starts `request` on `run` as a front end does: prepared by the session with this machine's
// probes (the files already stamped looked for and skipped when it says skipStamped), a refusal
// shown through `callbacks` as the front end's box. False when nothing started.
bool StartAsFrontEnd(BatchRun& run, const BatchRequest& request, const FormatTables& formats,
                     BatchCallbacks& callbacks);

class BatchFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  std::filesystem::path Clip(const std::string& name, const ClipOptions& options);
  // Stamps the files into `folder` on the settings' back end (or `threads`); the files stamped.
  int Stamp(std::vector<std::filesystem::path> files, const std::filesystem::path& folder,
            const JobThreads* threads = nullptr);
  static size_t FilesIn(const std::filesystem::path& folder);

  TempDir dir;
  JobState state;
  AppSettings settings;
  FormatTables formats;
  LogCollector callbacks;
  NoPowerOff powerOff;
};

// A file's first picture, decoded to I420.
struct Picture {
  std::vector<uint8_t> i420;
  int width = 0, height = 0;
};
Picture FirstPictureOf(const std::filesystem::path& path);

}  // namespace quarvix::test
