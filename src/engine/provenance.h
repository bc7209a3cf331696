// What an output was made from, recorded in the output itself, so that a later batch can tell a
// file it has already stamped with the same settings from one it has not: the source's size,
// modification time and a hash of its first and last MiB, and a digest of the settings that
// change the picture or the sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarvix {

struct FormatTables;
struct JobDescription;

// The output's metadata key (a QuickTime "mdta" key) that holds the record.
inline constexpr const char* kSourceRecordKey = "org.quarvix.source";

struct SourceFingerprint {
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  std::string endsHash;  // SHA-256 of the first MiB followed by the last MiB, in hex

  bool operator==(const SourceFingerprint&) const = default;
};

// Reads the fingerprint through an open descriptor (whose offset it leaves alone) or by path.
// False, with errno's text in `error`, when the file cannot be read.
bool FingerprintOf(int fd, SourceFingerprint& fingerprint, std::string* error = nullptr);
bool FingerprintOf(const std::filesystem::path& path, SourceFingerprint& fingerprint,
                   std::string* error = nullptr);

// The settings as far as they change an output's picture or sound: both stamps (what a
// disabled stamp would look like does not count), the language, the time adjustment and zone,
// the output size, the bit rate (or that it follows each source's), the speed-up and whether
// there is sound. Not the output folder, the naming, the file times or the back end.
std::string SettingsDigest(const JobDescription& description, const FormatTables& formats);
// The text SettingsDigest hashes: one "name=value" line per setting. Outputs on disk carry the
// digest of this text, so it must stay the same for the same settings.
std::string SettingsDigestText(const JobDescription& description, const FormatTables& formats);

// The record stored in an output of a source that was read whole:
// "quarvix-source/1 size=... mtime=... ends=... settings=... frames=whole".
std::string SourceRecord(const SourceFingerprint& fingerprint, std::string_view settingsDigest);

// Marks the record inside a finished output (open for reading and writing) as that of a source
// that could not be read whole, so that a later batch does not take the output for done. The
// file's length does not change. False when the record is not found or cannot be rewritten.
bool MarkRecordShort(int fd, std::string_view record);

}  // namespace quarvix
