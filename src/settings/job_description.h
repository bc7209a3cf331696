// What one batch or preview is asked to do, in plain values: the settings record and its tagged
// block turned into a job description once, where a front end hands work to the engine. The
// engine and every layer below it read this, never the record.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/placement.h"
#include "settings/stamp_settings.h"
#include "settings/stamp_style.h"

namespace quarvix {

struct AppSettings;

// The calendar adjustment added to every recording time.
struct TimeAdjustment {
  int32_t years = 0;
  int32_t months = 0;
  int32_t days = 0;
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;

  bool operator==(const TimeAdjustment&) const = default;
};

// Whose hardware the user wants decoding and encoding on. The back-end table meets the wish
// where this machine can, and runs the rest in software.
enum class AccelVendor : int32_t {
  kAny = 0,  // whichever this machine has, NVIDIA first
  kSoftware = 1,
  kNvidia = 2,
  kQuickSync = 3,
};

struct BackEndWish {
  AccelVendor vendor = AccelVendor::kAny;
  bool decode = false;
  bool encode = false;

  bool operator==(const BackEndWish&) const = default;
};

// One stamp (0 the date, 1 the time): its style, and where it sits in the picture.
struct StampDescription {
  StampStyle style;
  AnchorPlacement placement;
};

// The settings hold the bit rate in tenths of a Mb/s.
inline constexpr int32_t kBitrateTenth = 100000;

struct JobDescription {
  std::array<StampDescription, 2> stamps;
  // Index into the language tables the stamps' texts come from.
  int32_t language = 0;
  TimeAdjustment adjustment;
  ZoneChoice zone;
  // Index into kOutputSizes, and that size (1 x 1 keeps the source's size).
  int32_t outputSizeIndex = 0;
  uint32_t outputWidth = 1;
  uint32_t outputHeight = 1;
  // Bits per second (a whole number of kBitrateTenth); unused where the bit rate follows each
  // source's own.
  int32_t bitrate = 0;
  bool bitrateFollowsSource = false;
  // Every n-th frame is kept; 1 keeps them all.
  int32_t speedUp = 1;
  bool keepSound = true;
  // Naming and the output's file times.
  bool renameOutput = false;
  std::string renamePattern;
  bool setCreationTime = false;
  bool setModificationTime = false;
  BackEndWish backEnd;

  const StampStyle& date() const { return stamps[0].style; }
  const StampStyle& time() const { return stamps[1].style; }
};

// The job the record (with its tagged block) describes. The record is taken as it is: a record
// read from a file has been sanitized by then.
JobDescription JobDescriptionFrom(const AppSettings& settings);
// A stamp's style from the record's layout; the one place that reads the record's font fields.
StampStyle StampStyleFrom(const StampSettings& stored);

}  // namespace quarvix
