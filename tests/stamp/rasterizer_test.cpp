/*
 * Checks the Rasterizer's measuring and rasterizing of stamp text into StampImage masks, along
 * with the free helpers FontPixelSize, SlantMargin and AddOutlineRings. In a mask, 0 is empty,
 * values from 1 to kMaxCoverage are glyph coverage, and larger values are outline ring levels. The
 * helpers below read masks through At, width, rows and stride, and turn them into inked-row scans,
 * leftmost columns, raw copies or text pictures that the tests compare. Each test starts from the
 * date-stamp style of freshly reset settings and changes only the fields it checks. The last test
 * runs two instances on separate threads and compares their output with results rendered on a
 * single thread.
 */
#include "stamp/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "settings/app_settings.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

// Tests override single fields of this style, so every other field keeps its value from reset
// settings.
StampStyle DefaultStamp() {
  AppSettings settings;
  ResetSettings(settings);
  return StampStyleFrom(settings.dateStamp);
}

bool IsCoverage(uint16_t value) {
  return value >= 1 && value <= kMaxCoverage;
}

bool RowHasCoverage(const StampImage& image, int row) {
  for (int u = 0; u < image.width; ++u)
    if (IsCoverage(image.At(u, row))) return true;
  return false;
}

// Each hit lowers leftmost, so the inner loop only scans columns left of the best column found so
// far; a mask with no coverage returns width.
int LeftmostCoverageColumn(const StampImage& image) {
  int leftmost = image.width;
  for (int v = 0; v < image.rows; ++v)
    for (int u = 0; u < leftmost; ++u)
      if (IsCoverage(image.At(u, v))) leftmost = u;
  return leftmost;
}

// Copies all rows times stride values, including any padding past width, so a comparison also
// catches differences in the padding.
std::vector<uint16_t> MaskOf(const StampImage& image) {
  return {image.mask.get(), image.mask.get() + size_t(image.rows) * image.stride};
}

// A ring level prints as its value minus 1000, which is how the expected ring pictures below are
// written with the digits 1 to 5.
std::vector<std::string> Picture(const StampImage& image) {
  std::vector<std::string> picture;
  for (int v = 0; v < image.rows; ++v) {
    std::string line;
    for (int u = 0; u < image.width; ++u) {
      const uint16_t m = image.At(u, v);
      line += m == 0 ? '.' : IsCoverage(m) ? '#' : char('0' + m - 1000);
    }
    picture.push_back(line);
  }
  return picture;
}

// Tenths of a point times 96/72 times scale, rounded: 360 tenths is 36 pt, and 36*96/72 = 48; 100
// gives 13.33, so 13; 365 gives 48.67, so 49. Zero and negative sizes clamp to 1, and huge sizes
// clamp to kMaxStampRows.
TEST(Rasterizer, FontSizeIsTheEmHeightAt96Dpi) {
  struct Case {
    int tenths;
    float scale;
    int pixels;
  } cases[] = {{360, 1.0f, 48}, {360, 0.5f, 24}, {100, 1.0f, 13}, {105, 1.0f, 14},
               {365, 1.0f, 49}, {0, 1.0f, 1},    {-40, 1.0f, 1},  {2'000'000, 1.0f, kMaxStampRows}};
  for (const Case& c : cases)
    EXPECT_EQ(FontPixelSize(c.tenths, c.scale), c.pixels) << c.tenths << " x " << c.scale;
}

// Blank text still rasterizes successfully: with no outline the image has zero rows, and with an
// outline only the 5-pixel top and bottom border remains, which is 10 rows of zeros.
TEST(Rasterizer, EmptyOrInvisibleTextGivesNoInk) {
  Rasterizer rasterizer;
  for (const char* text : {"", " ", "\r\r"}) {
    for (int outline : {0, 1}) {
      StampStyle stamp = DefaultStamp();
      stamp.outline = outline;
      StampImage image;
      ASSERT_TRUE(rasterizer.Rasterize(image, text, stamp, 1.0f, 3));
      SCOPED_TRACE(std::string("text '") + text + "' outline " + std::to_string(outline));
      EXPECT_EQ(image.rows, outline ? 10 : 0);
      EXPECT_EQ(image.width, image.stride);
      for (int v = 0; v < image.rows; ++v)
        for (int u = 0; u < image.width; ++u) ASSERT_EQ(image.At(u, v), 0);
    }
  }
}

TEST(Rasterizer, ArialIsMetricCompatibleAndTheTextStartsAtTheSlantMargin) {
  Rasterizer rasterizer;
  StampStyle stamp = DefaultStamp();
  stamp.outline = 0;
  const TextMetrics metrics = rasterizer.Measure("2020-12-25", stamp, 1.0f, 3);
  // Bold Arial at 48 px: eight digits of 0.556 em and two hyphens of 0.333 em. A face that is
  // not metric-compatible (DejaVu Sans digits are 0.636 em) would be 30 px wider.
  EXPECT_NEAR(metrics.width, 246, 4);
  EXPECT_NEAR(metrics.ascent, 43, 1);  // 0.905 em
  EXPECT_EQ(metrics.unknownGlyphs, 0);
  // An upright face gets 3/32 of the ascent, with integer division: 43*3/32 = 4 px.
  EXPECT_EQ(metrics.slantMargin, metrics.ascent * 3 / 32);

  StampImage image;
  ASSERT_TRUE(rasterizer.Rasterize(image, "2020-12-25", stamp, 1.0f, 3));
  // The image is the advance width plus three slant margins, leaving room on both sides of the
  // glyphs.
  EXPECT_EQ(image.width, metrics.width + 3 * metrics.slantMargin);
  EXPECT_NEAR(LeftmostCoverageColumn(image), metrics.slantMargin + 2, 2);
  // The blank rows above the glyphs are dropped; the digits are about cap height tall.
  EXPECT_TRUE(RowHasCoverage(image, 0));
  EXPECT_NEAR(image.rows, 35, 3);
  // Digits have no descenders, so the ascent offset ends up within two rows of the trimmed row
  // count.
  EXPECT_NEAR(image.ascentOffset, image.rows, 2);
}

TEST(Rasterizer, ItalicTextGetsTheWiderSlantMargin) {
  // Italic uses 7/32 of the ascent and upright uses 3/32, truncated: 40*7/32 = 8.75 gives 8,
  // 40*3/32 = 3.75 gives 3, and 43*7/32 = 9.4 gives 9.
  EXPECT_EQ(SlantMargin(40, true), 8);
  EXPECT_EQ(SlantMargin(40, false), 3);
  EXPECT_EQ(SlantMargin(43, true), 9);

  Rasterizer rasterizer;
  StampStyle stamp = DefaultStamp();
  stamp.outline = 0;
  stamp.italic = true;
  const TextMetrics metrics = rasterizer.Measure("2020-12-25", stamp, 1.0f, 3);
  EXPECT_EQ(metrics.slantMargin, metrics.ascent * 7 / 32);
  StampImage image;
  ASSERT_TRUE(rasterizer.Rasterize(image, "2020-12-25", stamp, 1.0f, 3));
  EXPECT_EQ(image.width, metrics.width + 3 * metrics.slantMargin);
  // The slanted glyphs start at the margin and their overhang stays inside the image.
  EXPECT_NEAR(LeftmostCoverageColumn(image), metrics.slantMargin, 3);
  // The last column must never hold coverage, which shows the margins contain the slant.
  for (int v = 0; v < image.rows; ++v)
    EXPECT_FALSE(IsCoverage(image.At(image.width - 1, v))) << "row " << v;
}

TEST(Rasterizer, TwoLineTextKeepsTheGapBetweenItsLines) {
  Rasterizer rasterizer;
  StampStyle stamp = DefaultStamp();
  stamp.outline = 0;
  StampImage one;
  StampImage two;
  ASSERT_TRUE(rasterizer.Rasterize(one, "2020-12-25", stamp, 1.0f, 0));
  ASSERT_TRUE(rasterizer.Rasterize(two, "2020-12-25\r9:05:09", stamp, 1.0f, 0));
  const TextMetrics metrics = rasterizer.Measure("2020-12-25\r9:05:09", stamp, 1.0f, 0);
  // Each carriage return adds one full line height to the measured height.
  EXPECT_NEAR(metrics.height, 2 * rasterizer.Measure("2020-12-25", stamp, 1.0f, 0).height, 1);

  std::string inked;
  for (int v = 0; v < two.rows; ++v) inked += RowHasCoverage(two, v) ? '#' : '.';
  // One band of ink, a gap of blank rows, a second band; the scan ends with the last inked row.
  const size_t gapStart = inked.find('.');
  ASSERT_NE(gapStart, std::string::npos) << inked;
  const size_t gapEnd = inked.find('#', gapStart);
  ASSERT_NE(gapEnd, std::string::npos) << inked;
  EXPECT_EQ(inked.find('.', gapEnd), std::string::npos) << inked;
  int oneInked = 0;
  for (int v = 0; v < one.rows; ++v) oneInked += RowHasCoverage(one, v);
  // The first band has exactly as many inked rows as the single-line image, so the gap begins
  // where a single line's ink ends.
  EXPECT_EQ(int(gapStart), oneInked);
  EXPECT_GE(gapEnd - gapStart, 10u);
  // The single-line image is trimmed to its ink, while the two-line image also spans the gap, so
  // it is more than twice as tall.
  EXPECT_GT(two.rows, 2 * one.rows);
}

TEST(Rasterizer, OutlineAddsAFivePixelBorderAroundTheSameGlyphs) {
  Rasterizer rasterizer;
  StampStyle stamp = DefaultStamp();
  stamp.outline = 0;
  StampImage plain;
  ASSERT_TRUE(rasterizer.Rasterize(plain, "21:50:38", stamp, 1.0f, 3));
  stamp.outline = 1;
  StampImage outlined;
  ASSERT_TRUE(rasterizer.Rasterize(outlined, "21:50:38", stamp, 1.0f, 3));

  // The outline adds 5 pixels on every side (10 columns and 10 rows) and moves the baseline down
  // by 5.
  EXPECT_EQ(outlined.width, plain.width + 10);
  EXPECT_EQ(outlined.rows, plain.rows + 10);
  EXPECT_EQ(outlined.stride, outlined.width);
  EXPECT_EQ(outlined.ascentOffset, plain.ascentOffset + 5);
  for (int v = 0; v < outlined.rows; ++v) {
    for (int u = 0; u < outlined.width; ++u) {
      const uint16_t m = outlined.At(u, v);
      // Outlined pixel (u, v) corresponds to plain pixel (u-5, v-5); outside that area there is no
      // glyph to compare with.
      const bool inner = u >= 5 && v >= 5 && u < plain.width + 5 && v < plain.rows + 5;
      const uint16_t glyph = inner ? plain.At(u - 5, v - 5) : 0;
      if (glyph != 0) {
        ASSERT_EQ(m, glyph) << u << "," << v;
        continue;
      }
      ASSERT_TRUE(m == 0 || (m >= kOutlineLevel1 && m <= kOutlineLevel5)) << u << "," << v;
      bool touchesGlyph = false;
      for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du) {
          const int c = u + du - 5, r = v + dv - 5;
          if (c >= 0 && r >= 0 && c < plain.width && r < plain.rows && plain.At(c, r) != 0)
            touchesGlyph = true;
        }
      // Level 1 appears exactly on the non-glyph pixels that have a glyph pixel among their eight
      // neighbours.
      ASSERT_EQ(m == kOutlineLevel1, touchesGlyph) << u << "," << v;
    }
  }
  // The reported extents span exactly the image width and row count.
  EXPECT_EQ(outlined.right - outlined.left, outlined.width);
  EXPECT_EQ(outlined.bottom - outlined.top, outlined.rows);
}

TEST(Rasterizer, OutlineRingsNeedMoreNeighboursFartherOut) {
  struct Case {
    std::vector<std::string> glyphs;
    std::vector<std::string> rings;
  } cases[] = {
      {{"...............", "...............", "...............", "...............",
        "...............", "...............", ".......#.......", "...............",
        "...............", "...............", "...............", "...............",
        "..............."},
       {"...............", "...............", "......545......", "....5433345....",
        "....4322234....", "...532111235...", "...4321#1234...", "...532111235...",
        "....4322234....", "....5433345....", "......545......", "...............",
        "..............."}},
      {{"...............", "...............", "...............", "...............",
        "...............", ".......#.......", ".....#####.....", "...............",
        "...............", "...............", "...............", "...............",
        "..............."},
       {"...............", "......545......", "....5433345....", "..54332223345..",
        "..43221112234..", ".532111#111235.", ".4321#####1234.", ".5321111111235.",
        "..43222222234..", "..54333333345..", "....5444445....", "......555......",
        "..............."}},
  };
  // Each case builds a mask by hand, with 200 as glyph coverage, runs only AddOutlineRings and
  // compares the printed result. Around a single pixel, level 1 fills the 3x3 block and the higher
  // levels spread into a rounded shape.
  for (const Case& c : cases) {
    StampImage image;
    image.width = image.stride = int16_t(c.glyphs[0].size());
    image.rows = int16_t(c.glyphs.size());
    ASSERT_TRUE(image.Reserve(size_t(image.rows) * image.stride * 2));
    for (int v = 0; v < image.rows; ++v)
      for (int u = 0; u < image.width; ++u)
        image.mask[size_t(v) * image.stride + u] = c.glyphs[v][u] == '#' ? 200 : 0;
    AddOutlineRings(image);
    EXPECT_EQ(Picture(image), c.rings);
  }
}

TEST(Rasterizer, WideAndTallTextIsCutToTheLargestStamp) {
  Rasterizer rasterizer;
  StampStyle stamp = DefaultStamp();
  stamp.pointSizeTenths = 2000;  // 267 px
  const std::string wide = "2020-12-25 21:50:38 2020-12-25 21:50";
  for (int outline : {0, 1}) {
    stamp.outline = outline;
    StampImage image;
    ASSERT_TRUE(rasterizer.Rasterize(image, wide, stamp, 1.0f, 3));
    // The measured width exceeds the limit, yet the image is cut to exactly kMaxStampColumns, with
    // stride equal to width.
    ASSERT_GT(rasterizer.Measure(wide, stamp, 1.0f, 3).width, kMaxStampColumns);
    EXPECT_EQ(image.stride, kMaxStampColumns);
    EXPECT_EQ(image.width, kMaxStampColumns);
    // The glyphs fill the 4096 (or 4086) columns; only outline rings lie in the border.
    const int lastGlyphColumn = outline ? kMaxStampColumns - 6 : kMaxStampColumns - 1;
    bool inkAtTheCut = false;
    for (int v = 0; v < image.rows; ++v) {
      inkAtTheCut |= IsCoverage(image.At(lastGlyphColumn, v));
      for (int u = lastGlyphColumn + 1; u < image.width; ++u)
        ASSERT_FALSE(IsCoverage(image.At(u, v)));
    }
    // Glyph ink reaches the cut column itself, so the cut falls inside the text rather than after
    // blank padding.
    EXPECT_TRUE(inkAtTheCut);
  }

  std::string tall = "8";
  // Thirteen lines of "8" at 267 px exceed the limit, so the measured height clamps to
  // kMaxStampRows.
  for (int line = 0; line < 12; ++line) tall += "\r8";
  StampImage image;
  ASSERT_TRUE(rasterizer.Rasterize(image, tall, stamp, 1.0f, 3));
  EXPECT_EQ(rasterizer.Measure(tall, stamp, 1.0f, 3).height, kMaxStampRows);
  // Rows below the surface are never read; the scan ends in the last sixth of it.
  EXPECT_LE(image.rows, kMaxStampRows + 10);
  EXPECT_GT(image.rows, kMaxStampRows / 2);
}

TEST(Rasterizer, CjkTextRendersInTheFaceOfItsLanguage) {
  Rasterizer rasterizer;
  StampStyle stamp = DefaultStamp();
  struct Case {
    const char* text;
    int language;
  } cases[] = {
      {"2020年12月25日 星期五", 1}, {"2020年12月25日 金曜日", 17}, {"2020년 12월 25일 금요일", 18}};
  for (const Case& c : cases) {
    const TextMetrics metrics = rasterizer.Measure(c.text, stamp, 1.0f, c.language);
    EXPECT_EQ(metrics.unknownGlyphs, 0) << c.text;
    StampImage image;
    ASSERT_TRUE(rasterizer.Rasterize(image, c.text, stamp, 1.0f, c.language));
    EXPECT_GT(image.rows, 40) << c.text;
  }
  // The same Han character has different Simplified Chinese and Japanese forms.
  StampImage chinese;
  StampImage japanese;
  ASSERT_TRUE(rasterizer.Rasterize(chinese, "直骨", stamp, 1.0f, 1));
  ASSERT_TRUE(rasterizer.Rasterize(japanese, "直骨", stamp, 1.0f, 17));
  // Different masks for the same characters show that the language code selects the face.
  EXPECT_NE(MaskOf(chinese), MaskOf(japanese));
}

TEST(Rasterizer, SeparateInstancesRasterizeConcurrently) {
  const std::vector<std::string> texts = {"2020-12-25", "9:05:09pm", "Freitag 25. Dezember 2020",
                                          "2020年12月25日", "21:50:38:02"};
  StampStyle stamp = DefaultStamp();
  // The reference masks come from one instance on this thread before any worker starts.
  std::vector<std::vector<uint16_t>> expected;
  {
    Rasterizer rasterizer;
    for (const std::string& text : texts) {
      StampImage image;
      rasterizer.Rasterize(image, text, stamp, 1.0f, 1);
      expected.push_back(MaskOf(image));
    }
  }
  // Each worker owns its Rasterizer and reuses one StampImage across 40 calls, so the threads
  // share only the texts, the style and the reference masks, which they only read. Offsets 0 and 2
  // make the two threads render different texts at the same moment.
  auto worker = [&](size_t offset, int& mismatches) {
    Rasterizer rasterizer;
    StampImage image;
    for (size_t i = 0; i < 40; ++i) {
      const size_t k = (i + offset) % texts.size();
      rasterizer.Rasterize(image, texts[k], stamp, 1.0f, 1);
      if (MaskOf(image) != expected[k]) ++mismatches;
    }
  };
  // Separate counters ensure that the two threads never write to the same int.
  int mismatchesA = 0;
  int mismatchesB = 0;
  std::thread a(worker, 0, std::ref(mismatchesA));
  std::thread b(worker, 2, std::ref(mismatchesB));
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

}  // namespace
}  // namespace quarvix
