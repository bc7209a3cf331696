/*
 * Records what an output was made from and later rewrites that record. FingerprintOf hashes a
 * regular file's first and last MiB with SHA-256, and SettingsDigest hashes the name=value text of
 * the settings that shape the output down to 16 bytes. SourceRecord joins both into one line that
 * ends in the whole mark. MarkRecordShort later finds that line near the output's end and
 * overwrites the mark with the short mark, which has the same length.
 */
#include "engine/provenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "settings/job_description.h"
#include "stamp/format_tables.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace quarvix {
namespace {

// One MiB: the span hashed at each end of a source, and the chunk MarkRecordShort reads per step.
constexpr int64_t kEndBytes = 1 << 20;
constexpr int kDigestBits = 256;
// The settings digest keeps this many bytes of its SHA-256: plenty to tell settings apart.
constexpr size_t kSettingsDigestBytes = 16;
constexpr std::string_view kWholeMark = "frames=whole";
constexpr std::string_view kShortMark = "frames=short";
static_assert(kWholeMark.size() == kShortMark.size(), "the mark is rewritten in place");

struct ShaFree {
  void operator()(AVSHA* sha) const { av_free(sha); }
};

class Sha256 {
 public:
  // av_sha_alloc may return null; then ok() is false, and neither Add nor Hex may be called, since
  // neither checks.
  Sha256() : sha_(av_sha_alloc()) {
    if (sha_) av_sha_init(sha_.get(), kDigestBits);
  }
  bool ok() const { return sha_ != nullptr; }
  void Add(const void* data, size_t size) {
    // av_sha_update takes at most UINT_MAX bytes at once; the callers give far less.
    av_sha_update(sha_.get(), static_cast<const uint8_t*>(data), size);
  }
  // Finalises the hash, so it is meant for one call per object; `bytes` keeps that many leading
  // digest bytes at two hex digits each, so 16 give 32 characters.
  std::string Hex(size_t bytes = kDigestBits / 8) {
    uint8_t digest[kDigestBits / 8];
    av_sha_final(sha_.get(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < bytes && i < sizeof digest; ++i) {
      hex += kHex[digest[i] >> 4];
      hex += kHex[digest[i] & 15];
    }
    return hex;
  }

 private:
  std::unique_ptr<AVSHA, ShaFree> sha_;
};

// Reads `size` bytes at `offset` (short only at the end of the file). The count read, or -1.
int64_t ReadAt(int fd, char* data, int64_t size, int64_t offset) {
  int64_t done = 0;
  while (done < size) {
    // pread leaves the descriptor's own offset untouched; a return of 0 means end of file, so the
    // count comes back short.
    const ssize_t n = ::pread(fd, data + done, static_cast<size_t>(size - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

void SetError(std::string* error, int code) {
  if (error) *error = std::strerror(code);
}

// One "name=value" line of the settings text.
class SettingsText {
 public:
  void Add(const std::string& name, int64_t value) {
    text_ += name + "=" + std::to_string(value) + "\n";
  }
  // Text values carry their length, so no value can pass for another field.
  void Add(const std::string& name, const std::string& value) {
    text_ += name + "=" + std::to_string(value.size()) + ":" + value + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A disabled stamp records only enabled=0, so edits to its other fields leave the digest
// unchanged.
void AddStamp(SettingsText& out, const char* name, const StampStyle& stamp,
              const std::string& format, const AnchorPlacement& placement) {
  const std::string prefix = std::string(name) + ".";
  const auto key = [&prefix](const char* field) { return prefix + field; };
  out.Add(key("enabled"), stamp.enabled != 0);
  if (stamp.enabled == 0) return;
  out.Add(key("format"), stamp.formatIndex);
  out.Add(key("format-text"), format);
  out.Add(key("uppercase"), stamp.uppercase != 0);
  out.Add(key("face"), stamp.family);
  out.Add(key("weight"), stamp.weight);
  out.Add(key("italic"), stamp.italic);
  out.Add(key("anchor"), static_cast<int64_t>(placement.anchor));
  // Only the fields the placement uses count: position and point size when absolute, margins and
  // height otherwise.
  if (placement.anchor == StampAnchor::kAbsolute) {
    out.Add(key("x"), stamp.posX);
    out.Add(key("y"), stamp.posY);
    out.Add(key("point-size"), stamp.pointSizeTenths);
  } else {
    out.Add(key("margin-x"), placement.marginX);
    out.Add(key("margin-y"), placement.marginY);
    out.Add(key("height"), placement.height);
  }
  out.Add(key("outline"), stamp.outline);
  out.Add(key("brightness"), stamp.fontBrightness);
  out.Add(key("outline-brightness"), stamp.outlineBrightness);
  out.Add(key("transparency"), stamp.transparency);
  out.Add(key("rotation"), stamp.rotation);
  out.Add(key("schedule"), stamp.scheduleMode);
  out.Add(key("scene-on"), stamp.sceneOnSeconds);
  out.Add(key("scene-threshold"), stamp.sceneThreshold);
  out.Add(key("date-on"), stamp.dateOnSeconds);
  out.Add(key("period-on"), stamp.periodOnSeconds);
  out.Add(key("period"), stamp.periodSeconds);
  // -1 stands for a disabled fade or delay, so its seconds stop counting, while an enabled one of
  // 0 seconds still differs from it.
  out.Add(key("fade"), stamp.fadeEnabled != 0 ? int64_t{stamp.fadeSeconds} : -1);
  out.Add(key("delay"), stamp.delayEnabled != 0 ? int64_t{stamp.delaySeconds} : -1);
}

// The format text a stamp is drawn from; empty for an index outside its table.
std::string DateFormatText(const JobDescription& description, const FormatTables& formats) {
  // Clamped so that an out-of-range language picks the first or last group rather than reading
  // outside the table.
  const int group = std::clamp(description.language, 0, kDateFormatGroups - 1);
  const int k = description.date().formatIndex;
  return k >= 0 && k < kDateFormatsPerGroup ? formats.date[group][k] : std::string();
}

std::string TimeFormatText(const JobDescription& description, const FormatTables& formats) {
  const int k = description.time().formatIndex;
  return k >= 0 && k < kTimeFormats ? formats.time[k] : std::string();
}

}  // namespace

bool FingerprintOf(int fd, SourceFingerprint& fingerprint, std::string* error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    SetError(error, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    SetError(error, EINVAL);
    return false;
  }
  Sha256 sha;
  if (!sha.ok()) {
    SetError(error, ENOMEM);
    return false;
  }
  const int64_t size = info.st_size;
  std::vector<char> buffer(static_cast<size_t>(std::min(size, kEndBytes)));
  // Reads at offset 0 and at size minus the buffer length. A 3 MiB file hashes bytes 0 to 1 MiB
  // and 2 to 3 MiB. A 600 KiB file gets a 600 KiB buffer and is hashed whole, twice. An empty file
  // reads and hashes nothing.
  for (const int64_t offset : {int64_t{0}, size - static_cast<int64_t>(buffer.size())}) {
    const int64_t n = ReadAt(fd, buffer.data(), static_cast<int64_t>(buffer.size()), offset);
    if (n != static_cast<int64_t>(buffer.size())) {
      // A file that shrinks while it is read is no file to stamp from yet.
      SetError(error, n < 0 ? errno : EIO);
      return false;
    }
    sha.Add(buffer.data(), buffer.size());
  }
  fingerprint.size = static_cast<uint64_t>(size);
  fingerprint.modifiedSeconds = info.st_mtim.tv_sec;
  fingerprint.modifiedNanoseconds = info.st_mtim.tv_nsec;
  fingerprint.endsHash = sha.Hex();
  return true;
}

bool FingerprintOf(const std::filesystem::path& path, SourceFingerprint& fingerprint,
                   std::string* error) {
  // Non-blocking, so that a FIFO under a video's name cannot hold the batch up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  const bool ok = FingerprintOf(fd, fingerprint, error);
  ::close(fd);
  return ok;
}

std::string SettingsDigestText(const JobDescription& description, const FormatTables& formats) {
  // The text and its field names are what outputs already on disk were recorded with: a later
  // batch recognises them only while it stays the same.
  SettingsText text;
  text.Add("record", 1);
  text.Add("language", description.language);
  const TimeAdjustment& a = description.adjustment;
  const std::pair<const char*, int32_t> adjustment[] = {
      {"adjust-years", a.years}, {"adjust-months", a.months},   {"adjust-days", a.days},
      {"adjust-hours", a.hours}, {"adjust-minutes", a.minutes}, {"adjust-seconds", a.seconds}};
  for (const auto& [name, value] : adjustment) text.Add(name, value);
  // The zone name counts only when a zone mode is set, so a name left behind under kNone changes
  // nothing.
  text.Add("zone", static_cast<int64_t>(description.zone.mode));
  text.Add("zone-name",
           description.zone.mode == ZoneMode::kNone ? std::string() : description.zone.zone);
  text.Add("size", description.outputSizeIndex);
  // Recorded in tenths of a Mb/s, as the settings hold it.
  text.Add("bitrate",
           description.bitrateFollowsSource ? -1 : int64_t{description.bitrate} / kBitrateTenth);
  text.Add("speed-up", description.speedUp);
  text.Add("sound", description.keepSound);
  // The resolved format text is recorded beside its index, so a change in the tables' text changes
  // the digest even when the index stays the same.
  AddStamp(text, "date", description.date(), DateFormatText(description, formats),
           description.stamps[0].placement);
  AddStamp(text, "time", description.time(), TimeFormatText(description, formats),
           description.stamps[1].placement);
  return text.text();
}

// Empty when no hasher can be allocated, and StampedFinder then finds nothing. Otherwise it is the
// first 16 digest bytes as 32 hex characters.
std::string SettingsDigest(const JobDescription& description, const FormatTables& formats) {
  const std::string text = SettingsDigestText(description, formats);
  Sha256 sha;
  if (!sha.ok()) return {};
  sha.Add(text.data(), text.size());
  return sha.Hex(kSettingsDigestBytes);
}

std::string SourceRecord(const SourceFingerprint& f, std::string_view settingsDigest) {
  char head[128];
  // The time is printed as seconds, a dot and nine nanosecond digits: 12 s and 5 ns give
  // "12.000000005".
  std::snprintf(head, sizeof head, "quarvix-source/1 size=%" PRIu64 " mtime=%" PRId64 ".%09" PRId64,
                f.size, f.modifiedSeconds, f.modifiedNanoseconds);
  return std::string(head) + " ends=" + f.endsHash + " settings=" + std::string(settingsDigest) +
         " " + std::string(kWholeMark);
}

bool MarkRecordShort(int fd, std::string_view record) {
  const size_t mark = record.rfind(kWholeMark);
  if (mark == std::string_view::npos) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  const int64_t size = info.st_size;
  // Each window reaches record.size() - 1 bytes past its chunk, so a record split across a chunk
  // boundary still lies whole in one window.
  const int64_t overlap = static_cast<int64_t>(record.size()) - 1;
  // The movie box, and the record with it, is at the file's end: search backwards.
  std::string buffer;
  for (int64_t end = size; end > 0;) {
    const int64_t start = std::max<int64_t>(0, end - kEndBytes);
    // For a 2.5 MiB file and a 200-byte record, the windows are 1.5 to 2.5 MiB, then 0.5 to 1.5
    // MiB plus 199 bytes, then 0 to 0.5 MiB plus 199 bytes.
    const int64_t length = std::min(size, end + overlap) - start;
    buffer.resize(static_cast<size_t>(length));
    if (ReadAt(fd, buffer.data(), length, start) != length) return false;
    // The windows go from the end backwards and rfind takes a window's last match, so the copy
    // nearest the file's end is the one rewritten.
    const size_t at = buffer.rfind(record);
    if (at != std::string::npos) {
      // The mark's file offset is the window start, plus the record's position in the window, plus
      // the mark's position in the record.
      const off_t where = static_cast<off_t>(start + static_cast<int64_t>(at + mark));
      if (::pwrite(fd, kShortMark.data(), kShortMark.size(), where) !=
          static_cast<ssize_t>(kShortMark.size()))
        return false;
      // Flushes the rewritten bytes. EINVAL, which fdatasync gives for a file that cannot be
      // synchronised, still counts as done.
      return ::fdatasync(fd) == 0 || errno == EINVAL;
    }
    end = start;
  }
  return false;
}

}  // namespace quarvix
