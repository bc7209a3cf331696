/*
 * Runs the preview command, which renders one chosen frame of one input file with the stamps drawn
 * and saves it as a PNG. The arguments are read in one pass: --project loads a setup and the look
 * options change it. FinishStampSetup then completes the setup before any file is opened. A fresh
 * JobState backs the render: RenderPreviewFrame fills a PreviewImage, WritePng saves its pixels,
 * and a one-line summary on stdout is checked by ExitAfterOutput.
 */
#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/stamp_options.h"
#include "engine/preview_frame.h"
#include "platform/png_writer.h"
#include "session/job_objects.h"
#include "settings/job_description.h"

namespace quarvix::cli {
namespace {

std::string Usage() {
  return "Usage: quarvix-cli preview FILE --frame N -o PNG [options]\n"
         "\n"
         "Writes frame N of FILE with both stamps drawn at full opacity, upright and in RGB,\n"
         "exactly as the preview shows it, so placement and formats can be checked. Prints\n"
         "\"PNG: frame N, WxH\" on stdout; errors go to stderr.\n"
         "\n"
         "  --frame N              frame number, 0 = first (default 0)\n"
         "  -o, --output PNG       the picture to write\n"
         "\n"
         "Stamp look (the same for stamp):\n" +
         LookOptionsHelp() +
         "\n"
         "  -h, --help             this help\n"
         "  --version              the versions of quarvix-cli and its libraries\n";
}

}  // namespace

// Each argument is tried against the options in a fixed order. Any other argument that starts with
// '-' is refused, while a lone "-" counts as a file name.
int RunPreview(const std::vector<std::string>& arguments) {
  const SplitArguments split = SplitAtDoubleDash(arguments);
  const std::vector<std::string>& args = split.options;
  StampSetup setup = DefaultStampSetup();
  std::vector<std::string> files;
  std::string file, output;
  int frame = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value, error;
    if (int exitCode = 0; CommonOption("preview", arg, Usage(), exitCode)) return exitCode;
    if (MatchOption(args, i, "--frame", value, error)) {
      // 0x7FFFFFFF is the largest int, so this range only excludes negative frame numbers.
      if (error.empty()) ParseIntInRange("--frame", value, 0, 0x7FFFFFFF, frame, error);
      if (!error.empty()) return UsageError("preview", error);
    } else if (MatchOption(args, i, "-o", value, error) ||
               MatchOption(args, i, "--output", value, error)) {
      if (!error.empty()) return UsageError("preview", error);
      output = value;
    } else if (MatchOption(args, i, "--project", value, error)) {
      if (!error.empty()) return UsageError("preview", error);
      if (!LoadProject(value, setup, error)) return SetupError("preview", error);
    } else if (ParseLookOption(args, i, setup, error)) {
      if (!error.empty()) return UsageError("preview", error);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("preview", "unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  // Names after "--" join those found among the options, and only one file may remain in total.
  files.insert(files.end(), split.files.begin(), split.files.end());
  if (files.size() > 1) return UsageError("preview", "only one FILE may be given");
  if (!files.empty()) file = files.front();
  std::string error;
  // The setup is finished before the checks for FILE and -o, so a bad look option is reported even
  // when the command is incomplete.
  if (!FinishStampSetup(setup, error)) return UsageError("preview", error);
  if (file.empty()) return UsageError("preview", "missing FILE");
  if (output.empty()) return UsageError("preview", "missing -o PNG");

  const std::unique_ptr<JobState> jobState = NewJobState();
  // A null JobState is reported as lack of memory and ends with kExitFailure.
  if (!jobState) {
    std::fputs("quarvix-cli preview: not enough memory for the frame buffers\n", stderr);
    return kExitFailure;
  }
  JobState& state = *jobState;
  PreviewImage image;
  std::string message;
  // A nonzero result is a failure; `message` is written to stderr unchanged.
  if (RenderPreviewFrame(state, JobDescriptionFrom(setup.settings), setup.formats, file, frame,
                         image, message) != 0) {
    std::fputs(message.c_str(), stderr);
    return kExitFailure;
  }
  if (!WritePng(output, image.pixels.data(), image.width, image.height, &error)) {
    std::fprintf(stderr, "quarvix-cli preview: cannot write %s: %s\n", output.c_str(),
                 error.c_str());
    return kExitFailure;
  }
  // A stamp placed off the picture is said, as a job's log would say it.
  for (const std::string& line : image.lostStamps)
    if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
  // The summary names the PNG, the frame number and the image size, e.g. "out.png: frame 0,
  // 1920x1080".
  std::printf("%s: frame %d, %ux%u\n", output.c_str(), frame, image.width, image.height);
  return ExitAfterOutput("preview");
}

}  // namespace quarvix::cli
