/*
 * Checks the settings record's reset defaults, the date and time flags worked out from a custom
 * percent-code format, and the bounds on text fields. It also checks SanitizeSettings, which
 * resets out-of-range fields to their defaults and returns how many it changed.
 */
#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quarvix {
namespace {

TEST(AppSettings, ResetGivesTheDefaultsAndStampsDifferOnlyInPositionAndTimeFlag) {
  AppSettings s;
  // Filling every byte with 0xAB first exposes any field or padding byte that ResetSettings leaves
  // unwritten.
  std::memset(&s, 0xAB, sizeof s);
  ResetSettings(s);
  EXPECT_EQ(s.language, 3);
  EXPECT_EQ(s.outputSizeIndex, 6);
  EXPECT_EQ(s.bitrateTenths, 250);
  EXPECT_EQ(s.previewZoom, 2);
  EXPECT_EQ(s.speedUpFactor, 5);
  EXPECT_EQ(s.reserved2732, 1);
  EXPECT_EQ(s.interfaceIdle, 0);
  EXPECT_EQ(s.accelMode, 0);
  EXPECT_EQ(FieldText(s.renamePattern), "@N-20@F@f-@L@l");
  EXPECT_EQ(FieldText(s.projectPath), "");
  for (uint8_t b : s.reserved2744) ASSERT_EQ(b, 0);

  EXPECT_EQ(FieldText(s.dateStamp.font.lfFaceName), "Arial");
  EXPECT_EQ(s.dateStamp.font.lfHeight, -48);
  EXPECT_EQ(s.dateStamp.font.lfWeight, 700);
  EXPECT_EQ(s.dateStamp.font.lfPitchAndFamily, 0x12);
  EXPECT_EQ(s.dateStamp.pointSizeTenths, 360);
  EXPECT_EQ(s.dateStamp.fontBrightness, 220);
  EXPECT_EQ(s.dateStamp.periodSeconds, 60u);

  StampSettings time = s.timeStamp;
  EXPECT_EQ(s.dateStamp.posY, 64u);
  EXPECT_EQ(time.posY, 960u);
  EXPECT_EQ(s.dateStamp.customHasTime, 1);
  EXPECT_EQ(time.customHasTime, 0);
  time.posY = s.dateStamp.posY;
  time.customHasTime = 1;
  // The two stamps differ only in posY and customHasTime. Once those two are copied across, memcmp
  // over the whole struct, padding included, must find the stamps equal.
  EXPECT_EQ(std::memcmp(&time, &s.dateStamp, sizeof time), 0);
}

TEST(AppSettings, CustomFormatFlags) {
  struct Case {
    const char* format;
    int hasDate;
    int hasTime;
  };
  const Case cases[] = {
      {"%Y-%m-%d", 1, 0}, {"%#I:%M%p", 0, 1}, {"holiday", 0, 0}, {"%I%p", 0, 0},
      {"%#x", 1, 0},      {"%X", 0, 1},       {"%#c", 1, 0},     {"%a %#H", 1, 1},
  };
  for (const Case& c : cases) {
    StampSettings st{};
    ASSERT_TRUE(SetFieldText(st.customFormat, c.format));
    UpdateCustomFormatFlags(st);
    EXPECT_EQ(st.customHasDate, c.hasDate) << c.format;
    EXPECT_EQ(st.customHasTime, c.hasTime) << c.format;
  }
}

TEST(AppSettings, FieldTextRefusesWhatDoesNotFitAndKeepsUnicode) {
  StampSettings st{};
  ASSERT_TRUE(SetFieldText(st.customFormat, "Weihnachten %d. %B — 聖誕"));
  EXPECT_EQ(FieldText(st.customFormat), "Weihnachten %d. %B — 聖誕");
  // A 100-character text is refused and the field keeps its old text; 99 characters fit.
  EXPECT_FALSE(SetFieldText(st.customFormat, std::string(100, 'x')));
  EXPECT_EQ(FieldText(st.customFormat), "Weihnachten %d. %B — 聖誕");
  EXPECT_TRUE(SetFieldText(st.customFormat, std::string(99, 'x')));
}

TEST(AppSettings, SanitizeRepairsOutOfRangeFieldsOnly) {
  AppSettings s;
  ResetSettings(s);
  EXPECT_EQ(SanitizeSettings(s), 0);

  s.language = 29;
  s.outputSizeIndex = -1;
  s.bitrateTenths = 5;
  s.speedUpFactor = 0;
  s.accelMode = 1;
  s.dateStamp.formatIndex = 8;
  s.timeStamp.formatIndex = 15;
  s.dateStamp.fontBrightness = 300;
  s.timeStamp.rotation = 45;
  s.timeStamp.transparency = 91;
  for (auto& c : s.projectPath) c = u'x';
  // Eleven fields are out of range above, and each is repaired back to its default. The
  // unterminated projectPath is cut to 255 characters.
  EXPECT_EQ(SanitizeSettings(s), 11);
  EXPECT_EQ(s.language, 3);
  EXPECT_EQ(s.outputSizeIndex, 6);
  EXPECT_EQ(s.bitrateTenths, 250);
  EXPECT_EQ(s.speedUpFactor, 5);
  EXPECT_EQ(s.accelMode, 0);
  EXPECT_EQ(s.dateStamp.formatIndex, 1);
  EXPECT_EQ(s.timeStamp.formatIndex, 1);
  EXPECT_EQ(s.dateStamp.fontBrightness, 220);
  EXPECT_EQ(s.timeStamp.rotation, 0);
  EXPECT_EQ(s.timeStamp.transparency, 0);
  EXPECT_EQ(FieldText(s.projectPath).size(), 255u);

  // The date format list is shorter for Numeric and Chinese.
  s.language = 1;
  s.dateStamp.formatIndex = 3;
  EXPECT_EQ(SanitizeSettings(s), 1);
  EXPECT_EQ(s.dateStamp.formatIndex, 1);
}

}  // namespace
}  // namespace quarvix
