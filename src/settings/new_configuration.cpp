/*
 * Keeps the follow-the-source choice as a 12-byte tagged word at the record's reserved offset
 * 2464. Also builds a new configuration on top of ResetSettings.
 */
#include "settings/new_configuration.h"

#include <cstddef>
#include <cstring>

namespace quarvix {
namespace {

struct SourceBitrateWord {
  char magic[8];
  int32_t follows;
};

constexpr char kSourceBitrateMagic[8] = {'S', 'r', 'c', 'R', 'a', 't', 'e', '1'};

// Pins the word's place and size, so the stored layout cannot shift unnoticed.
static_assert(offsetof(AppSettings, reserved2464) == 2464);
static_assert(sizeof(SourceBitrateWord) <= sizeof(AppSettings::reserved2464));

}  // namespace

bool BitrateFollowsSource(const AppSettings& settings) {
  SourceBitrateWord word;
  std::memcpy(&word, settings.reserved2464, sizeof word);
  // Both the tag and a 1 must be present; zeros or any other bytes read as not following.
  return std::memcmp(word.magic, kSourceBitrateMagic, sizeof word.magic) == 0 && word.follows == 1;
}

void SetBitrateFollowsSource(AppSettings& settings, bool follows) {
  // Value-initialized, so not following writes zeros over the word's 12 bytes.
  SourceBitrateWord word{};
  if (follows) {
    std::memcpy(word.magic, kSourceBitrateMagic, sizeof word.magic);
    word.follows = 1;
  }
  std::memcpy(settings.reserved2464, &word, sizeof word);
}

void ResetToNewConfiguration(AppSettings& settings) {
  // ResetSettings runs first so that the choices below are not overwritten by it.
  ResetSettings(settings);
  // The table's last entry, index 7.
  settings.outputSizeIndex = kOutputSizeCount - 1;
  SetBitrateFollowsSource(settings, true);
  AnchorPlacement date;
  date.anchor = StampAnchor::kTopLeft;
  AnchorPlacement time;
  time.anchor = StampAnchor::kBottomLeft;
  SetAnchor(settings, 0, date);
  SetAnchor(settings, 1, time);
  SetZoneChoice(settings, DefaultZoneChoice());
}

}  // namespace quarvix
