// The settings record: every user option in one fixed 6548-byte layout. Project and
// configuration files store it byte for byte, so every offset below is a file format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/stamp_settings.h"

namespace quarvix {

// The vendor the user wants the hardware wish met on (0: whichever this machine has); 1 never
// occurs.
enum AccelMode : int32_t { kAccelNone = 0, kAccelQuickSync = 2, kAccelNvidia = 3 };

struct AppSettings {
  int32_t interfaceIdle;
  int32_t utcNoticeOff;
  int32_t language;
  int32_t adjustYears;
  int32_t adjustMonths;
  int32_t adjustDays;
  int32_t adjustHours;
  int32_t adjustMinutes;
  int32_t adjustSeconds;
  int32_t outputSizeIndex;
  int32_t bitrateTenths;
  uint8_t reserved44[4];
  int32_t setCreationTime;
  int32_t setModificationTime;
  int32_t renameOutput;
  char16_t renamePattern[100];
  int32_t previewZoom;
  char16_t lastAddedFile[256];
  char16_t projectPath[256];
  StampSettings dateStamp;
  StampSettings timeStamp;
  uint8_t reserved2064[388];
  uint8_t reserved2452[4];
  int32_t hwDecode;
  int32_t hwEncode;
  uint8_t reserved2464[260];
  int32_t accelMode;
  int32_t disableAudio;
  int32_t reserved2732;
  int32_t speedUp;
  int32_t speedUpFactor;
  // Holds the zone and placement block (settings/extension_block.h) at its start.
  uint8_t reserved2744[3804];
};

static_assert(sizeof(AppSettings) == 6548);
static_assert(offsetof(AppSettings, language) == 8);
static_assert(offsetof(AppSettings, outputSizeIndex) == 36);
static_assert(offsetof(AppSettings, bitrateTenths) == 40);
static_assert(offsetof(AppSettings, setCreationTime) == 48);
static_assert(offsetof(AppSettings, renamePattern) == 60);
static_assert(offsetof(AppSettings, previewZoom) == 260);
static_assert(offsetof(AppSettings, lastAddedFile) == 264);
static_assert(offsetof(AppSettings, projectPath) == 776);
static_assert(offsetof(AppSettings, dateStamp) == 1288);
static_assert(offsetof(AppSettings, timeStamp) == 1676);
static_assert(offsetof(AppSettings, hwDecode) == 2456);
static_assert(offsetof(AppSettings, hwEncode) == 2460);
static_assert(offsetof(AppSettings, accelMode) == 2724);
static_assert(offsetof(AppSettings, disableAudio) == 2728);
static_assert(offsetof(AppSettings, reserved2732) == 2732);
static_assert(offsetof(AppSettings, speedUp) == 2736);
static_assert(offsetof(AppSettings, speedUpFactor) == 2740);

void ResetSettings(AppSettings& settings);

// Gives every field that a file could set out of range its default, so that a record read
// from disk can never index past a table. Returns the number of fields it corrected.
int SanitizeSettings(AppSettings& settings);

}  // namespace quarvix
