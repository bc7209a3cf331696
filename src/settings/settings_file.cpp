#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/atomic_write.h"
#include "platform/utf.h"
#include "settings/extension_block.h"
#include "settings/new_configuration.h"

namespace quarvix {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the record is stored as it lies in memory");

constexpr size_t kMagicLength = 10;
constexpr char kMagicCurrent[] = "Zelo-1.3.0";
constexpr char kMagicOld[] = "Zelo-1.0.0";
constexpr size_t kRecordOffset = 16;
constexpr size_t kCustomFormatOffset = 6564;
constexpr size_t kCustomFormatFieldUnits = kMaxCustomFormatUnits + 1;
constexpr size_t kOutputFolderOffset = 7564;
constexpr size_t kOutputFolderFieldUnits = kMaxOutputFolderUnits + 1;
static_assert(kRecordOffset + sizeof(AppSettings) == kCustomFormatOffset);
static_assert(kCustomFormatOffset + kCustomFormatCount * kCustomFormatFieldUnits * 2 ==
              kOutputFolderOffset);
static_assert(kOutputFolderOffset + kOutputFolderFieldUnits * 2 == kSettingsFileSize);

// The old settings block, by offset within it; everything else in it is unused.
namespace old_block {
constexpr size_t kLeadingWords = 0;  // interfaceIdle .. renameOutput, as in the record
constexpr size_t kLeadingWordsSize = 60;
constexpr size_t kRenamePattern = 60;
constexpr size_t kPreviewZoom = 260;
constexpr size_t kLastAddedFile = 264;
constexpr size_t kProjectPath = 776;
constexpr size_t kPathUnits = 100;
constexpr size_t kDateStamp = 1288;
constexpr size_t kTimeStamp = 1672;
constexpr size_t kStampSize = offsetof(StampSettings, rotation);
constexpr size_t kHwDecode = 2444;
constexpr size_t kHwEncode = 2448;
constexpr size_t kDisableAudio = 2716;
constexpr size_t kReserved2732 = 2720;
constexpr size_t kRotate = 2724;
}  // namespace old_block

using FileBytes = std::array<uint8_t, kSettingsFileSize>;

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

// The text of a UTF-16LE field up to its first zero unit. The last unit is always read as the
// terminator, so a field from a damaged file ends inside its width.
std::string ReadText(const uint8_t* field, size_t units) {
  std::u16string text;
  for (size_t i = 0; i + 1 < units; ++i) {
    const char16_t unit = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
    if (unit == 0) break;
    text += unit;
  }
  return Utf16ToUtf8(text);
}

// Stores `text` with its terminator, zeros after it; false (field left zero) if it does not fit.
bool WriteText(uint8_t* field, size_t units, const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() + 1 > units) return false;
  for (size_t i = 0; i < wide.size(); ++i) {
    field[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
    field[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  return true;
}

// Reads the whole file before anything is applied, so that a short or foreign file changes
// nothing. Bytes past the known size are ignored.
bool ReadFileBytes(const std::filesystem::path& path, FileBytes& bytes, std::string* error) {
  // Non-blocking, so that a FIFO in place of the file cannot hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(error, std::strerror(errno));
  std::string reason;
  struct stat st;
  if (::fstat(fd, &st) != 0)
    reason = std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    reason = std::strerror(EISDIR);
  else if (!S_ISREG(st.st_mode))
    reason = "not a regular file";
  size_t have = 0;
  while (reason.empty() && have < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      reason = std::strerror(errno);
    else if (got == 0)
      reason = "the file is shorter than " + std::to_string(kSettingsFileSize) + " bytes";
    else
      have += static_cast<size_t>(got);
  }
  ::close(fd);
  return reason.empty() || Fail(error, reason);
}

void ApplyOldBlock(const uint8_t* block, AppSettings& s) {
  using namespace old_block;
  auto* record = reinterpret_cast<uint8_t*>(&s);
  std::memcpy(record + offsetof(AppSettings, interfaceIdle), block + kLeadingWords,
              kLeadingWordsSize);
  std::memcpy(s.renamePattern, block + kRenamePattern, sizeof s.renamePattern);
  s.previewZoom = ReadInt32(block + kPreviewZoom);
  // The old block held only the first 100 units of each path; what follows them in the record
  // is not part of the path.
  for (auto [field, from] :
       {std::pair{s.lastAddedFile, kLastAddedFile}, std::pair{s.projectPath, kProjectPath}}) {
    std::memcpy(field, block + from, kPathUnits * sizeof(char16_t));
    field[kPathUnits] = 0;
  }
  std::memcpy(&s.dateStamp, block + kDateStamp, kStampSize);
  std::memcpy(&s.timeStamp, block + kTimeStamp, kStampSize);
  s.hwDecode = ReadInt32(block + kHwDecode);
  s.hwEncode = ReadInt32(block + kHwEncode);
  s.disableAudio = ReadInt32(block + kDisableAudio);
  s.reserved2732 = ReadInt32(block + kReserved2732);
  const int32_t rotation = ReadInt32(block + kRotate) != 0 ? 90 : 0;
  s.dateStamp.rotation = rotation;
  s.timeStamp.rotation = rotation;
  // The old version knows no zone and no anchors: its positions are pixels, its times UTC, even
  // where the record it is read into had a block.
  RemoveExtensionBlock(s);
  // An old file names its bit rate; the choice to follow the source came later.
  SetBitrateFollowsSource(s, false);
}

}  // namespace

bool LoadSettingsFile(const std::filesystem::path& path, SettingsFileContents& contents,
                      std::string* error) {
  if (path.empty()) return Fail(error, "no file name");
  FileBytes bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  const bool current = std::memcmp(bytes.data(), kMagicCurrent, kMagicLength) == 0;
  if (!current && std::memcmp(bytes.data(), kMagicOld, kMagicLength) != 0)
    return Fail(error, "not a settings file");

  SettingsFileContents next = contents;
  if (current)
    std::memcpy(&next.settings, bytes.data() + kRecordOffset, sizeof next.settings);
  else
    ApplyOldBlock(bytes.data() + kRecordOffset, next.settings);
  // Also reads a stored speed-up factor of 0 as 5.
  SanitizeSettings(next.settings);
  for (int slot = 0; slot < kCustomFormatCount; ++slot) {
    next.customFormats[slot] =
        ReadText(bytes.data() + kCustomFormatOffset + slot * kCustomFormatFieldUnits * 2,
                 kCustomFormatFieldUnits);
  }
  next.outputFolder = ReadText(bytes.data() + kOutputFolderOffset, kOutputFolderFieldUnits);

  contents = std::move(next);
  if (error) error->clear();
  return true;
}

bool SaveSettingsFile(const std::filesystem::path& path, const SettingsFileContents& contents,
                      std::string* error) {
  if (path.empty()) return Fail(error, "no file name");
  FileBytes bytes{};
  std::memcpy(bytes.data(), kMagicCurrent, kMagicLength);
  std::memcpy(bytes.data() + kRecordOffset, &contents.settings, sizeof contents.settings);

  std::string leftOut;
  const auto leaveOut = [&leftOut](const std::string& what, size_t maxUnits) {
    leftOut += (leftOut.empty() ? "" : "; ") + what + " is longer than " +
               std::to_string(maxUnits) + " UTF-16 units and was not stored";
  };
  for (int slot = 0; slot < kCustomFormatCount; ++slot) {
    if (!WriteText(bytes.data() + kCustomFormatOffset + slot * kCustomFormatFieldUnits * 2,
                   kCustomFormatFieldUnits, contents.customFormats[slot])) {
      leaveOut(slot == kCustomTimeFormatSlot
                   ? std::string("the custom time format")
                   : "the custom date format of group " + std::to_string(slot),
               kMaxCustomFormatUnits);
    }
  }
  if (!WriteText(bytes.data() + kOutputFolderOffset, kOutputFolderFieldUnits,
                 contents.outputFolder))
    leaveOut("the output folder", kMaxOutputFolderUnits);

  if (!WriteFileAtomically(path, bytes, error)) return false;
  if (error) *error = leftOut;
  return true;
}

}  // namespace quarvix
