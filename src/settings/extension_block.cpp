/*
 * Reads, repairs and writes the extension block kept in the first bytes of
 * AppSettings::reserved2744. Every reader copies the bytes out and checks the magic and the
 * version. ZoneChoiceOf and AnchorOf then repair their copy, so callers see only in-range values,
 * and SanitizeExtensionBlock is the one that writes repairs back. The setters validate first and
 * edit either the existing block or a default one in a local copy, so setting the zone keeps the
 * anchors, setting an anchor keeps the zone, and a refused call never writes the record.
 */
#include "settings/extension_block.h"

#include <algorithm>
#include <cstring>

namespace quarvix {
namespace {

// The number of entries in ExtensionBlock::anchors; it bounds the stamp index in AnchorOf and
// SetAnchor.
constexpr int kStamps = 2;

bool ReadBlock(const AppSettings& settings, ExtensionBlock& block) {
  // The bytes are copied whether or not they form a block; on false the caller must ignore the
  // copy.
  std::memcpy(&block, settings.reserved2744, sizeof block);
  return std::memcmp(block.magic, kExtensionMagic, sizeof block.magic) == 0 &&
         block.version == kExtensionVersion;
}

void WriteBlock(AppSettings& settings, const ExtensionBlock& block) {
  std::memcpy(settings.reserved2744, &block, sizeof block);
}

ExtensionBlock DefaultBlock() {
  ExtensionBlock block{};
  std::memcpy(block.magic, kExtensionMagic, sizeof block.magic);
  block.version = kExtensionVersion;
  block.zoneMode = static_cast<int32_t>(ZoneMode::kNone);
  // Each anchor record takes the values of a default-constructed AnchorPlacement, the same value
  // AnchorOf returns for a record without the block.
  const AnchorPlacement absolute;
  for (AnchorRecord& record : block.anchors) {
    record = {static_cast<int32_t>(absolute.anchor), absolute.marginX, absolute.marginY,
              absolute.height};
  }
  return block;
}

// The block of the record, or a new one with the defaults when it has none.
ExtensionBlock BlockToChange(const AppSettings& settings) {
  ExtensionBlock block;
  return ReadBlock(settings, block) ? block : DefaultBlock();
}

// Only kNamed cannot work without a zone name.
bool ZoneNeeded(ZoneMode mode) {
  return mode == ZoneMode::kNamed;
}

// The modes that store a zone: the one shown, or the fallback.
bool ZoneKept(ZoneMode mode) {
  return mode == ZoneMode::kNamed || mode == ZoneMode::kFromFile || mode == ZoneMode::kAutomatic;
}

// A range check that relies on the ZoneMode values running without gaps from kNone to kAutomatic;
// ValidAnchor relies on the same for StampAnchor.
bool ValidMode(int32_t mode) {
  return mode >= static_cast<int32_t>(ZoneMode::kNone) &&
         mode <= static_cast<int32_t>(ZoneMode::kAutomatic);
}

bool ValidAnchor(int32_t anchor) {
  return anchor >= static_cast<int32_t>(StampAnchor::kAbsolute) &&
         anchor <= static_cast<int32_t>(StampAnchor::kBottomRight);
}

template <typename T>
void Repair(T& value, T lo, T hi, T fallback, int& fixes) {
  if (value < lo || value > hi) {
    value = fallback;
    ++fixes;
  }
}

// Puts every value of a block of this version back into its range; the zone name ends inside
// its field and names a zone of the tz database, or is cleared along with what needed it.
int RepairBlock(ExtensionBlock& block) {
  int fixes = 0;
  if (!ValidMode(block.zoneMode)) {
    block.zoneMode = static_cast<int32_t>(ZoneMode::kNone);
    ++fixes;
  }
  char16_t* name = block.zoneName;
  // With no zero inside the field, the last unit is cleared so that FieldText stops within the
  // name.
  if (std::find(name, name + kMaxTimeZoneNameUnits, u'\0') == name + kMaxTimeZoneNameUnits) {
    name[kMaxTimeZoneNameUnits - 1] = 0;
    ++fixes;
  }
  const auto mode = static_cast<ZoneMode>(block.zoneMode);
  const std::string zone = FieldText(block.zoneName);
  const bool zoneUsed = ZoneKept(mode);
  // An unknown name is cleared. Only kNamed also drops to kNone, because it cannot work without a
  // name; kFromFile and kAutomatic keep their mode with an empty name.
  if (zoneUsed && !zone.empty() && !IsKnownTimeZone(zone)) {
    std::fill(std::begin(block.zoneName), std::end(block.zoneName), u'\0');
    if (ZoneNeeded(mode)) block.zoneMode = static_cast<int32_t>(ZoneMode::kNone);
    ++fixes;
  } else if (ZoneNeeded(mode) && zone.empty()) {
    block.zoneMode = static_cast<int32_t>(ZoneMode::kNone);
    ++fixes;
  }
  for (AnchorRecord& record : block.anchors) {
    if (!ValidAnchor(record.anchor)) {
      record.anchor = static_cast<int32_t>(StampAnchor::kAbsolute);
      ++fixes;
    }
    Repair(record.marginX, 0, kMaxMargin, kDefaultMargin, fixes);
    Repair(record.marginY, 0, kMaxMargin, kDefaultMargin, fixes);
    // The margins and the height are repaired separately for each of the two records.
    Repair(record.height, kMinTextHeight, kMaxTextHeight, kDefaultTextHeight, fixes);
  }
  return fixes;
}

// The record's block as it reads: repaired on a copy, so even an unchecked record can never
// steer anything with a value out of range.
bool ReadRepairedBlock(const AppSettings& settings, ExtensionBlock& block) {
  if (!ReadBlock(settings, block)) return false;
  RepairBlock(block);
  return true;
}

}  // namespace

bool HasExtensionBlock(const AppSettings& settings) {
  ExtensionBlock block;
  return ReadBlock(settings, block);
}

void RemoveExtensionBlock(AppSettings& settings) {
  std::memset(settings.reserved2744, 0, sizeof(ExtensionBlock));
}

ZoneChoice ZoneChoiceOf(const AppSettings& settings) {
  ExtensionBlock block;
  // Without a valid block the result is the default ZoneChoice, which the header gives as kNone.
  if (!ReadRepairedBlock(settings, block)) return {};
  ZoneChoice choice;
  choice.mode = static_cast<ZoneMode>(block.zoneMode);
  // A mode that keeps no zone yields an empty zone even when a name is stored.
  if (ZoneKept(choice.mode)) choice.zone = FieldText(block.zoneName);
  return choice;
}

bool SetZoneChoice(AppSettings& settings, const ZoneChoice& choice) {
  if (!ValidMode(static_cast<int32_t>(choice.mode))) return false;
  const bool zoneUsed = ZoneKept(choice.mode);
  if (ZoneNeeded(choice.mode) && choice.zone.empty()) return false;
  // A non-empty name is checked against the tz database for every mode that keeps a zone, and not
  // only for kNamed.
  if (zoneUsed && !choice.zone.empty() && !IsKnownTimeZone(choice.zone)) return false;
  ExtensionBlock block = BlockToChange(settings);
  block.zoneMode = static_cast<int32_t>(choice.mode);
  // The whole name field is cleared, so no tail of a longer previous name stays behind and a mode
  // without a zone stores no name.
  std::fill(std::begin(block.zoneName), std::end(block.zoneName), u'\0');
  // SetFieldText fails when the name is too long for the field. Only the local block has changed
  // by then, so the record stays unchanged.
  if (zoneUsed && !SetFieldText(block.zoneName, choice.zone)) return false;
  WriteBlock(settings, block);
  return true;
}

AnchorPlacement AnchorOf(const AppSettings& settings, int stamp) {
  ExtensionBlock block;
  // An out-of-range stamp index and a record without the block both give the default placement.
  if (stamp < 0 || stamp >= kStamps || !ReadRepairedBlock(settings, block)) return {};
  const AnchorRecord& record = block.anchors[stamp];
  return {static_cast<StampAnchor>(record.anchor), record.marginX, record.marginY, record.height};
}

bool SetAnchor(AppSettings& settings, int stamp, const AnchorPlacement& placement) {
  AnchorRecord record{static_cast<int32_t>(placement.anchor), placement.marginX, placement.marginY,
                      placement.height};
  if (stamp < 0 || stamp >= kStamps || !ValidAnchor(record.anchor)) return false;
  // The placement is checked by the same ranges RepairBlock enforces, run on a scratch block that
  // holds it in both anchor slots. Any repair gives a nonzero count and refuses it.
  ExtensionBlock check{};
  check.anchors[0] = record;
  check.anchors[1] = record;
  if (RepairBlock(check) != 0) return false;
  ExtensionBlock block = BlockToChange(settings);
  // Only the chosen stamp's record changes; the other record and the zone come from the existing
  // block or the defaults.
  block.anchors[stamp] = record;
  WriteBlock(settings, block);
  return true;
}

AnchorPlacement MoveAnchoredStamp(const AnchorPlacement& placement, int32_t right, int32_t down) {
  AnchorPlacement moved = placement;
  const auto shift = [](int32_t margin, int64_t by) {
    // The sum is formed in 64 bits so that a large move cannot overflow before clamping. For
    // example, a margin of 200 moved by -500 clamps to 0.
    return static_cast<int32_t>(std::clamp<int64_t>(margin + by, 0, kMaxMargin));
  };
  switch (placement.anchor) {
    case StampAnchor::kAbsolute:
      return moved;
    case StampAnchor::kTopLeft:
      moved.marginX = shift(placement.marginX, right);
      moved.marginY = shift(placement.marginY, down);
      break;
    case StampAnchor::kTopRight:
      // Moving right approaches the right edge, so the right margin shrinks. Negating in 64 bits
      // also handles right = INT32_MIN.
      moved.marginX = shift(placement.marginX, -int64_t{right});
      moved.marginY = shift(placement.marginY, down);
      break;
    case StampAnchor::kBottomLeft:
      moved.marginX = shift(placement.marginX, right);
      // For bottom anchors the vertical margin is measured from the bottom edge, so moving down
      // reduces it.
      moved.marginY = shift(placement.marginY, -int64_t{down});
      break;
    case StampAnchor::kBottomRight:
      moved.marginX = shift(placement.marginX, -int64_t{right});
      moved.marginY = shift(placement.marginY, -int64_t{down});
      break;
  }
  return moved;
}

int SanitizeExtensionBlock(AppSettings& settings) {
  ExtensionBlock block;
  // A record without a valid block counts no repairs and stays untouched.
  if (!ReadBlock(settings, block)) return 0;
  const int fixes = RepairBlock(block);
  // The record is written back only when something was repaired.
  if (fixes != 0) WriteBlock(settings, block);
  return fixes;
}

}  // namespace quarvix
