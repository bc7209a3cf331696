#include "settings/new_configuration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

TEST(NewConfigurationTest, StartsWithAnchoredStampsTheSourcesSizeAndBitRateAndAZone) {
  AppSettings fresh;
  ResetToNewConfiguration(fresh);
  EXPECT_EQ(AnchorOf(fresh, 0), (AnchorPlacement{StampAnchor::kTopLeft, 300, 300, 500}));
  EXPECT_EQ(AnchorOf(fresh, 1), (AnchorPlacement{StampAnchor::kBottomLeft, 300, 300, 500}));
  EXPECT_EQ(fresh.outputSizeIndex, 7);
  EXPECT_TRUE(BitrateFollowsSource(fresh));
  EXPECT_EQ(ZoneChoiceOf(fresh).mode, DefaultZoneChoice().mode);
  // Everything else is the record's own default.
  AppSettings plain;
  ResetSettings(plain);
  EXPECT_EQ(plain.bitrateTenths, fresh.bitrateTenths);
  EXPECT_EQ(std::memcmp(&plain.dateStamp, &fresh.dateStamp, sizeof plain.dateStamp), 0);
  EXPECT_FALSE(BitrateFollowsSource(plain));
  EXPECT_EQ(SanitizeSettings(fresh), 0);

  // Not following leaves the bytes of a record that never had the choice.
  SetBitrateFollowsSource(fresh, false);
  EXPECT_EQ(std::memcmp(fresh.reserved2464, plain.reserved2464, sizeof plain.reserved2464), 0);
}

TEST(NewConfigurationTest, TheChoiceToFollowTheSourceIsStoredAndAnOldFileNamesItsBitRate) {
  test::TempDir dir;
  SettingsFileContents following;
  ResetToNewConfiguration(following.settings);
  const auto path = dir / "new.zelo";
  ASSERT_TRUE(SaveSettingsFile(path, following));
  SettingsFileContents read;
  ResetSettings(read.settings);
  ASSERT_TRUE(LoadSettingsFile(path, read));
  EXPECT_TRUE(BitrateFollowsSource(read.settings));

  // A "Zelo-1.0.0" file read over it: the old file's bit rate is the one in force.
  std::string old(kSettingsFileSize, '\0');
  std::memcpy(old.data(), "Zelo-1.0.0", 10);
  const int32_t bitrate = 80;
  std::memcpy(old.data() + 16 + 40, &bitrate, sizeof bitrate);
  std::ofstream(dir / "old.zelo", std::ios::binary) << old;
  ASSERT_TRUE(LoadSettingsFile(dir / "old.zelo", read));
  EXPECT_FALSE(BitrateFollowsSource(read.settings));
  EXPECT_EQ(read.settings.bitrateTenths, 80);
}

}  // namespace
}  // namespace quarvix
