#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/stamp_options.h"
#include "engine/preview_frame.h"
#include "pipeline/job_state.h"
#include "platform/png_writer.h"
#include "settings/app_settings.h"
#include "stamp/format_tables.h"

namespace quarvix::cli {
namespace {

std::string Usage() {
  return std::string(
             "Usage: quarvix-cli preview FILE --frame N -o PNG [options]\n"
             "\n"
             "Writes frame N of FILE with both stamps drawn at full opacity, upright and in RGB,\n"
             "exactly as the preview shows it, so placement and formats can be checked.\n"
             "\n"
             "  --frame N              frame number, 0 = first (default 0)\n"
             "  -o, --output PNG       the picture to write\n") +
         kStampOptionsHelp;
}

}  // namespace

int RunPreview(const std::vector<std::string>& arguments) {
  const SplitArguments split = SplitAtDoubleDash(arguments);
  const std::vector<std::string>& args = split.options;
  AppSettings settings;
  ResetSettings(settings);
  settings.interfaceIdle = 1;
  std::vector<std::string> files;
  std::string file, output;
  int frame = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value, error;
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage().c_str(), stdout);
      return kExitOk;
    }
    if (MatchOption(args, i, "--frame", value, error)) {
      if (error.empty()) ParseIntInRange("--frame", value, 0, 0x7FFFFFFF, frame, error);
      if (!error.empty()) return UsageError("preview", error, Usage());
    } else if (MatchOption(args, i, "-o", value, error) ||
               MatchOption(args, i, "--output", value, error)) {
      if (!error.empty()) return UsageError("preview", error, Usage());
      output = value;
    } else if (ParseStampOption(args, i, settings, error)) {
      if (!error.empty()) return UsageError("preview", error, Usage());
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("preview", "unknown option '" + arg + "'", Usage());
    } else {
      files.push_back(arg);
    }
  }
  files.insert(files.end(), split.files.begin(), split.files.end());
  if (files.size() > 1) return UsageError("preview", "only one FILE may be given", Usage());
  if (!files.empty()) file = files.front();
  std::string error;
  if (!CheckStampOptions(settings, error)) return UsageError("preview", error, Usage());
  if (file.empty()) return UsageError("preview", "missing FILE", Usage());
  if (output.empty()) return UsageError("preview", "missing -o PNG", Usage());

  JobState state;
  if (!state.pool.Allocate()) {
    std::fputs("quarvix-cli preview: not enough memory for the frame buffers\n", stderr);
    return kExitFailure;
  }
  const FormatTables formats = FormatTables::Defaults();
  PreviewImage image;
  std::string message;
  if (RenderPreviewFrame(state, settings, formats, file, frame, image, message) != 0) {
    std::fputs(message.c_str(), stderr);
    return kExitFailure;
  }
  if (!WritePng(output, image.pixels.data(), image.width, image.height, &error)) {
    std::fprintf(stderr, "quarvix-cli preview: cannot write %s: %s\n", output.c_str(),
                 error.c_str());
    return kExitFailure;
  }
  std::printf("%s: frame %d, %ux%u\n", output.c_str(), frame, image.width, image.height);
  return kExitOk;
}

}  // namespace quarvix::cli
