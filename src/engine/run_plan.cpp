/*
 * Plans a batch before any work. Each input gets its output path, a problem when that path is the
 * input itself, and optionally the earlier output it already has. StampedFinder lists the folder's
 * MP4 files once and uses NameShape to keep only the names this input's output could carry, so a
 * source is fingerprinted only when some candidate exists. A candidate matches when its stored
 * record equals the record this source and these settings would give. Records are read lazily and
 * cached, and a matched output is claimed so that no second input can match it.
 */
#include "engine/run_plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "engine/batch_run.h"
#include "engine/output_naming.h"
#include "engine/provenance.h"
#include "media/finished_output.h"
#include "platform/file_ops.h"
#include "platform/temporary_output.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

constexpr const char* kSameFileWarning =
    "Input file cannot be the same as output file. Please select a different Output Folder.";
constexpr std::string_view kOutputSuffix = ".mp4";

// The names an input's output can have: fixed characters and digits where the rename
// pattern's date and time codes stand, then "-N" when the name was taken.
class NameShape {
 public:
  // The input's own name.
  static NameShape Plain(const std::string& stem) {
    NameShape shape;
    for (char c : stem) shape.Literal(c);
    return shape;
  }

  // The rename pattern's names, read as ExpandRenamePattern reads the pattern.
  static NameShape Pattern(std::string_view pattern, const std::string& stem) {
    // For example, pattern "@N_@F" with stem "clip" gives "clip_" and six digit places, which
    // matches "clip_123456.mp4". An "@" before any other character, or at the end, stays a
    // literal.
    NameShape shape;
    for (size_t i = 0; i < pattern.size(); ++i) {
      const char code = i + 1 < pattern.size() && pattern[i] == '@' ? pattern[i + 1] : '\0';
      if (code == 'N') {
        for (char c : stem) shape.Literal(c);
      } else if (code == 'F' || code == 'f' || code == 'L' || code == 'l') {
        for (int digit = 0; digit < 6; ++digit) shape.chars_.push_back({'\0', true});
      } else {
        shape.Literal(pattern[i]);
        continue;
      }
      ++i;
    }
    return shape;
  }

  // The "-N" of a matching name (0 for none), or -1 when the name does not have this shape.
  long Suffix(std::string_view name) const {
    if (name.size() < kOutputSuffix.size() ||
        name.substr(name.size() - kOutputSuffix.size()) != kOutputSuffix)
      return -1;
    name.remove_suffix(kOutputSuffix.size());
    // A name shorter than the shape cannot match, and this check keeps the indexing below in
    // range.
    if (name.size() < chars_.size()) return -1;
    for (size_t i = 0; i < chars_.size(); ++i) {
      const auto& [c, digit] = chars_[i];
      if (digit ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != c) return -1;
    }
    const std::string_view rest = name.substr(chars_.size());
    if (rest.empty()) return 0;
    // A taken name's number, as the naming writes it: no sign, no leading zero.
    if (rest.size() < 2 || rest.size() > 8 || rest[0] != '-' || rest[1] == '0') return -1;
    // With stem "clip", "clip.mp4" gives 0 and "clip-3.mp4" gives 3, while "clip-03.mp4" and
    // "clip-0.mp4" give -1. At most seven digits pass, so n stays below ten million.
    long n = 0;
    for (char c : rest.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }

 private:
  void Literal(char c) { chars_.push_back({c, false}); }

  std::vector<std::pair<char, bool>> chars_;  // a character, or any digit
};

// The MP4 files in the folder that an output of ours could be (no links, no temporary outputs).
std::vector<std::string> OutputNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Any error ends the listing, so an unreadable folder yields no names and nothing is found.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code statusError;
    // A name needs more than the suffix itself. A file whose status cannot be read fails
    // is_regular_file and is left out.
    if (name.size() > kOutputSuffix.size() &&
        name.compare(name.size() - kOutputSuffix.size(), kOutputSuffix.size(), kOutputSuffix) ==
            0 &&
        !IsTemporaryOutputName(name) && it->is_regular_file(statusError) &&
        !it->is_symlink(statusError))
      names.push_back(name);
  }
  return names;
}

// Looks for earlier outputs; each candidate's record is read once, and each output stands for
// one input only.
class StampedFinder {
 public:
  // The folder listing and the settings digest are made once per batch and shared by every Find
  // call.
  StampedFinder(const BatchRequest& request, const FormatTables& formats)
      : folder_(request.outputFolder),
        names_(OutputNames(request.outputFolder)),
        digest_(SettingsDigest(request.description, formats)),
        rename_(request.description.renameOutput),
        pattern_(request.description.renamePattern) {}

  std::filesystem::path Find(const std::filesystem::path& input) {
    const std::string stem = input.stem().string();
    std::vector<NameShape> shapes{NameShape::Plain(stem)};
    if (rename_) shapes.push_back(NameShape::Pattern(pattern_, stem));
    std::vector<std::pair<long, std::string>> candidates;
    for (const std::string& name : names_) {
      if (claimed_.count(name)) continue;
      for (const NameShape& shape : shapes) {
        if (const long n = shape.Suffix(name); n >= 0) {
          candidates.emplace_back(n, name);
          // A name that matches both shapes is listed only once.
          break;
        }
      }
    }
    // With no candidate the source is never opened. An empty digest means the hash could not be
    // made, so nothing is found.
    if (candidates.empty() || digest_.empty()) return {};
    SourceFingerprint fingerprint;
    if (!FingerprintOf(input, fingerprint)) return {};
    const std::string record = SourceRecord(fingerprint, digest_);
    // Ordered by suffix number, then name, so "clip.mp4" is tried before "clip-2.mp4".
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [n, name] : candidates) {
      // A cached empty optional never equals a record, so a candidate without one is passed over.
      if (RecordOf(name) != record) continue;
      claimed_.insert(name);
      return folder_ / name;
    }
    return {};
  }

 private:
  const std::optional<std::string>& RecordOf(const std::string& name) {
    auto found = records_.find(name);
    if (found == records_.end())
      found = records_.emplace(name, FinishedOutputTag(folder_ / name, kSourceRecordKey)).first;
    return found->second;
  }

  const std::filesystem::path folder_;
  const std::vector<std::string> names_;
  const std::string digest_;
  const bool rename_;
  const std::string pattern_;
  std::map<std::string, std::optional<std::string>> records_;
  std::set<std::string> claimed_;
};

}  // namespace

int BatchPlan::ProblemCount() const {
  return static_cast<int>(std::count_if(files.begin(), files.end(),
                                        [](const PlannedFile& f) { return !f.problem.empty(); }));
}

int BatchPlan::StampedCount() const {
  return static_cast<int>(std::count_if(files.begin(), files.end(),
                                        [](const PlannedFile& f) { return !f.stampedAs.empty(); }));
}

std::vector<std::string> BatchPlan::ProblemLines(
    const std::vector<std::filesystem::path>& inputs) const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < files.size() && i < inputs.size(); ++i)
    if (!files[i].problem.empty()) lines.push_back(inputs[i].string() + ": " + files[i].problem);
  return lines;
}

BatchPlan PlanBatch(const BatchRequest& request, const FormatTables& formats, bool findStamped) {
  BatchPlan plan;
  std::optional<StampedFinder> finder;
  if (findStamped) finder.emplace(request, formats);
  for (const std::filesystem::path& input : request.files) {
    // Every input gets an entry, in request order, which ProblemLines relies on to pair entries
    // with inputs by index.
    PlannedFile& file = plan.files.emplace_back();
    file.output = OutputPathFor(input, request.outputFolder, request.description.renameOutput);
    // A file whose output would be itself is never searched for, so problem and stampedAs are
    // never both set.
    if (SamePath(input, file.output))
      file.problem = kSameFileWarning;
    else if (finder)
      file.stampedAs = finder->Find(input);
  }
  return plan;
}

// (1, 1) gives "1 of 1 file is", (1, 200) gives "1 of 200 files is", and (12, 200) gives "12 of
// 200 files are".
std::string AlreadyStampedSummary(int stamped, int files) {
  return std::to_string(stamped) + " of " + std::to_string(files) +
         (files == 1     ? " file is"
          : stamped == 1 ? " files is"
                         : " files are") +
         " already stamped in this folder with these settings.";
}

std::string AlreadyStampedLine(const std::filesystem::path& input,
                               const std::filesystem::path& output) {
  return input.filename().string() + ": already stamped as " + output.filename().string() +
         "; skipped.";
}

}  // namespace quarvix
