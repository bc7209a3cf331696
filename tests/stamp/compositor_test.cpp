/*
 * Tests for the stamp compositor. Each test builds a parsed clip in memory with FillClip, or a
 * stamp mask by hand or through the rasterizer, and blends it onto planar I420 pictures through
 * Blend, StampFrame or DrawPreviewStamps. It then checks the luma and chroma bytes against integer
 * formulas, rotation tables or bounds. Picture gives indexed access to the three contiguous
 * planes, and ChangedPixels lists the luma pixels that differ from a background in row-major
 * order. The fixture's settings, description, formats and mp4 are shared with every StampState a
 * test builds, and Description must be called again after settings change so that an existing
 * state sees them.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mp4/mp4_file.h"
#include "pipeline/frame_pool.h"
#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "stamp/stamp_compositor.h"

namespace quarvix {
namespace {

// Default value for all three planes, so an untouched picture is mid-grey with neutral chroma
// (128), the value the chroma checks measure distances from.
constexpr uint8_t kGrey = 128;

// A parsed file as the file check leaves it: `frames` samples `delta` units apart.
void FillClip(Mp4File& mp4, const TimeCode& start, int frames, uint32_t timescale, uint32_t delta,
              int rotation = 0) {
  // Reset runs first because the same fixture file is filled again inside loops, one picture after
  // another.
  mp4.Reset();
  mp4.startTime = start;
  mp4.videoTimescale = timescale;
  mp4.averageFrameDuration = delta;
  // One run holds every sample at the same spacing; for example, timescale 30000 with delta 1001
  // spaces frames 1001/30000 s, about 33.4 ms, apart.
  mp4.decodeTimes.AddRun(0, frames, delta);
  Mp4Track video;
  video.handlerType = 0x76696465;  // 'vide'
  // Any rotation other than 90, 180 or 270 leaves the matrix as Reset left it, and identity below
  // is true only for 0.
  switch (rotation) {
    case 90:
      video.matrix = {0, 1, 0, -1, 0, 0, 0, 0, 1};
      break;
    case 180:
      video.matrix = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
      break;
    case 270:
      video.matrix = {0, -1, 0, 1, 0, 0, 0, 0, 1};
      break;
  }
  video.identity = rotation == 0;
  mp4.tracks.push_back(video);
  mp4.videoTrack_ = 0;
}

// A hand-made image: the listed elements, everything else empty.
StampImage MaskImage(int width, int rows,
                     const std::vector<std::pair<std::pair<int, int>, uint16_t>>& elements) {
  // Stride equals width, so element (column, row) lives at row * width + column; for example, {{2,
  // 1}, 255} in a 3x2 image sets index 5.
  StampImage image;
  image.width = image.stride = int16_t(width);
  image.rows = int16_t(rows);
  image.Reserve(size_t(width) * rows * 2);
  // Every element is zeroed explicitly, so no test depends on what Reserve leaves in the buffer.
  std::fill_n(image.mask.get(), size_t(width) * rows, uint16_t{0});
  for (const auto& [at, value] : elements) image.mask[size_t(at.second) * width + at.first] = value;
  return image;
}

// A planar I420 picture without row padding, as the decoder delivers it.
struct Picture {
  // Chroma sizes round up, so 63x47 gives 32x24 chroma samples. The last chroma column and row
  // then cover a single luma column or row.
  Picture(uint32_t w, uint32_t h, uint8_t y = kGrey, uint8_t cb = kGrey, uint8_t cr = kGrey)
      : width(w), height(h), chromaWidth((w + 1) / 2), chromaHeight((h + 1) / 2) {
    bytes.assign(size_t(w) * h, y);
    // Cb follows the luma plane directly and Cr follows Cb, with no padding between planes or
    // rows.
    bytes.resize(bytes.size() + size_t(chromaWidth) * chromaHeight, cb);
    bytes.resize(bytes.size() + size_t(chromaWidth) * chromaHeight, cr);
  }
  // Luma and chroma that vary from pixel to pixel, with no chroma sample at neutral.
  static Picture Textured(uint32_t w, uint32_t h) {
    // Luma stays in 16..235, Cb in 16..115 and Cr in 140..239. Cb therefore always lies below
    // neutral and Cr above it, which lets the tests see both a pull toward 128 and a crossing of
    // it.
    Picture picture(w, h);
    for (uint32_t row = 0; row < h; ++row)
      for (uint32_t column = 0; column < w; ++column)
        picture.Y(column, row) = uint8_t(16 + (column * 37 + row * 11) % 220);
    for (uint32_t row = 0; row < picture.chromaHeight; ++row)
      for (uint32_t column = 0; column < picture.chromaWidth; ++column) {
        picture.Cb(column, row) = uint8_t(16 + (column * 13 + row * 29) % 100);
        picture.Cr(column, row) = uint8_t(140 + (column * 7 + row * 17) % 100);
      }
    return picture;
  }

  uint8_t* data() { return bytes.data(); }
  uint8_t& Y(uint32_t column, uint32_t row) { return bytes[size_t(row) * width + column]; }
  uint8_t& Cb(uint32_t column, uint32_t row) {
    return bytes[size_t(width) * height + size_t(row) * chromaWidth + column];
  }
  uint8_t& Cr(uint32_t column, uint32_t row) {
    // Skips the whole luma plane and the whole Cb plane (chromaHeight rows) before indexing the Cr
    // row.
    return bytes[size_t(width) * height + size_t(chromaWidth) * (chromaHeight + row) + column];
  }

  uint32_t width, height, chromaWidth, chromaHeight;
  std::vector<uint8_t> bytes;
};

// Results come out sorted by row and then by column, because the scan is row-major; the rotation
// test sorts its expectations the same way.
std::vector<std::pair<int, int>> ChangedPixels(const uint8_t* luma, size_t size, int width,
                                               uint8_t background) {
  std::vector<std::pair<int, int>> changed;
  for (size_t i = 0; i < size; ++i)
    if (luma[i] != background) changed.emplace_back(int(i % width), int(i / width));
  return changed;
}
std::vector<std::pair<int, int>> ChangedPixels(const std::vector<uint8_t>& luma, int width,
                                               uint8_t background) {
  return ChangedPixels(luma.data(), luma.size(), width, background);
}
// Luma pixels that differ from the background.
std::vector<std::pair<int, int>> ChangedPixels(const Picture& picture, uint8_t background) {
  // Only the luma plane is scanned; the chroma planes are never compared here.
  return ChangedPixels(picture.bytes.data(), size_t(picture.width) * picture.height,
                       int(picture.width), background);
}

class CompositorTest : public ::testing::Test {
 protected:
  // Each test starts from reset settings and the default format tables, and mp4 starts as a
  // default-constructed file with no time base.
  CompositorTest() : formats(FormatTables::Defaults()) { ResetSettings(settings); }

  // The job the settings describe, for a state to be made from; a state already made sees the
  // settings' later changes once this is called again.
  const JobDescription& Description() {
    // The member is reassigned in place rather than replaced, so a state built from an earlier
    // call keeps referring to the same object.
    description = JobDescriptionFrom(settings);
    return description;
  }

  AppSettings settings;
  JobDescription description;
  FormatTables formats;
  Mp4File mp4;
};

// Reference cases for one pixel. Glyph coverage m moves the base (the pixel, or the outline
// brightness when outline is on) toward the font by m/255 with truncation; for example, 40 + 128 *
// 180 / 255 = 40 + 90 = 130, and 200 + 128 * (-190) / 255 = 200 - 95 = 105. Ring levels take the
// outline brightness 20 and mix it with the pixel by the level's weights; for example, level 2
// gives (200 * 800 + 20 * 1000) / 1800 = 100.
TEST_F(CompositorTest, BlendFollowsTheIntegerArithmetic) {
  struct Case {
    const char* what;
    uint16_t mask;
    uint8_t pixel;
    int outline;
    int fontBrightness;
    int transparency;
    uint8_t expected;
  } cases[] = {
      {"full coverage gives the font brightness", 255, 77, 0, 220, 0, 220},
      {"half coverage mixes with the pixel", 128, 40, 0, 220, 0, 130},
      {"a darker font truncates toward zero", 128, 200, 0, 10, 0, 105},
      {"with an outline coverage mixes with the outline", 128, 40, 1, 220, 0, 120},
      {"outline level 1 is opaque", 1001, 200, 1, 220, 0, 20},
      {"outline level 2 at 1000/1800", 1002, 200, 1, 220, 0, 100},
      {"outline level 5 at 1000/8000", 1005, 200, 1, 220, 0, 177},
      {"transparency 50 halves the glyph", 255, 40, 0, 220, 50, 130},
      {"transparency 90 on outline level 2", 1002, 200, 1, 220, 90, 190},
  };
  for (const Case& c : cases) {
    // A fresh style and fresh weights for each case, because ApplyTransparency changes the weights
    // it is given.
    StampStyle stamp = StampStyleFrom(settings.dateStamp);
    stamp.outline = c.outline;
    stamp.fontBrightness = c.fontBrightness;
    stamp.outlineBrightness = 20;
    stamp.transparency = c.transparency;
    BlendWeights weights = InitialWeights();
    ApplyTransparency(stamp, weights);
    // Transparency 90 scales level 2's stamp share of 1000/1800 = 5/9 down to a tenth, 1/18, which
    // gives 200 - 180/18 = 190 for the last case.
    const StampImage image = MaskImage(1, 1, {{{0, 0}, c.mask}});
    Picture picture(1, 1, c.pixel);
    Blend(image, stamp, 0, 0, weights, picture.data(), 1, 1, 0);
    EXPECT_EQ(int(picture.Y(0, 0)), int(c.expected)) << c.what;
  }
}

// Checks Blend against a closed-form reference for every luma value 0..255, under each mask kind,
// both outline settings, a bright and a dark font, and several weight sets.
TEST_F(CompositorTest, BlendMatchesTheFormulaForEveryPixelValue) {
  // Full weight, two transparencies, and the raw weights of fade level 7 of 30.
  std::vector<BlendWeights> weightSets;
  for (int transparency : {0, 37, 90}) {
    StampStyle stamp = StampStyleFrom(settings.dateStamp);
    stamp.transparency = transparency;
    weightSets.push_back(InitialWeights());
    ApplyTransparency(stamp, weightSets.back());
  }
  // The fading weights go in with raw equal to applied and skip ApplyTransparency, so they reach
  // Blend unchanged.
  BlendWeights fading;
  fading.raw =
      fading.applied = {{{49, 851}, {49, 851}, {54, 800}, {54, 2000}, {54, 4000}, {54, 7000}}};
  weightSets.push_back(fading);

  for (const BlendWeights& weights : weightSets) {
    for (int outline : {0, 1}) {
      for (auto [font, ring] : {std::pair{220, 20}, std::pair{10, 240}}) {
        StampStyle stamp = StampStyleFrom(settings.dateStamp);
        stamp.outline = outline;
        stamp.fontBrightness = font;
        stamp.outlineBrightness = ring;
        // 1..255 are glyph coverages and 1001..1005 are outline ring levels 1 to 5.
        for (uint16_t m : {1, 77, 128, 255, 1001, 1002, 1003, 1004, 1005}) {
          // One row of 256 pixels holding every luma value, all under the same mask value.
          StampImage image = MaskImage(256, 1, {});
          std::fill_n(image.mask.get(), 256, m);
          Picture picture(256, 1);
          uint8_t* luma = picture.data();
          for (int p = 0; p < 256; ++p) luma[p] = uint8_t(p);
          Blend(image, stamp, 0, 0, weights, luma, 256, 1, 0);
          for (int64_t p = 0; p < 256; ++p) {
            // Glyph coverages use weight slot 0 and ring level n uses slot n, so the weight table
            // holds six pairs.
            const WeightPair pair = weights.applied[m < 1001 ? 0 : m - 1000];
            const int64_t base = outline ? ring : p;
            // int64 keeps the truncation toward zero of C++ division for a font darker than the
            // base, as in the 105 case of the previous test.
            const int64_t k = m < 1001 ? base + m * (font - base) / 255 : ring;
            // A zero background weight means the stamp replaces the pixel; otherwise the result is
            // the weighted mean of the original pixel and k, truncated.
            const int64_t expected = pair.background == 0 ? k
                                                          : (p * pair.background + k * pair.stamp) /
                                                                (pair.stamp + pair.background);
            ASSERT_EQ(luma[p], expected) << "m " << m << " pixel " << p << " outline " << outline
                                         << " weights " << pair.stamp << "/" << pair.background;
          }
        }
      }
    }
  }
}

// The first four cases rotate the stamp on an upright video with the same mapping as Landing.
// Video rotation then maps the landed point (X, Y) to (Y, height - X) for 90, (width - X, height -
// Y) for 180 and (width - Y, X) for 270. For example, at video 90 on 100x80 the origin (10, 20)
// lands at (20, 70). With stamp 270 the corner first lands at (9, 22) and then at (22, 71).
TEST_F(CompositorTest, RotationsPutTheMaskWhereTheTableSays) {
  struct Case {
    int videoRotation;
    int stampRotation;
    uint32_t x, y, width, height;
    std::pair<int, int> origin;  // where mask element (0, 0) lands
    std::pair<int, int> corner;  // where mask element (2, 1) lands
  } cases[] = {
      {0, 0, 10, 20, 100, 80, {10, 20}, {12, 21}},
      {0, 90, 10, 20, 100, 80, {10, 20}, {11, 18}},
      {0, 180, 10, 20, 100, 80, {10, 20}, {8, 19}},
      {0, 270, 10, 20, 100, 80, {10, 20}, {9, 22}},
      {90, 0, 10, 20, 100, 80, {20, 70}, {21, 68}},
      {180, 0, 10, 20, 100, 80, {90, 60}, {88, 59}},
      {270, 0, 10, 20, 100, 80, {80, 10}, {79, 12}},
      {90, 270, 10, 20, 100, 80, {20, 70}, {22, 71}},
      {270, 180, 10, 20, 100, 80, {80, 10}, {81, 8}},
      {90, 0, 64, 64, 1920, 1080, {64, 1016}, {65, 1014}},
  };
  for (const Case& c : cases) {
    StampStyle stamp = StampStyleFrom(settings.dateStamp);
    stamp.rotation = c.stampRotation;
    stamp.outline = 0;
    stamp.fontBrightness = 255;
    // Only two elements are inked, at full coverage with font 255, on a black frame, so exactly
    // two luma pixels become non-zero.
    const StampImage image = MaskImage(3, 2, {{{0, 0}, 255}, {{2, 1}, 255}});
    Picture picture(c.width, c.height, 0);
    Blend(image, stamp, c.x, c.y, InitialWeights(), picture.data(), c.width, c.height,
          c.videoRotation);
    std::vector<std::pair<int, int>> expected = {c.origin, c.corner};
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
      return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    });
    EXPECT_EQ(ChangedPixels(picture, 0), expected)
        << "video " << c.videoRotation << " stamp " << c.stampRotation;
  }
}

// Checks clipping. A rasterized stamp is blended at many positions, sizes and rotations into a
// frame with guard bytes before and after it, and must leave both guards untouched. Its visible
// part must also equal the middle of the same stamp blended onto a frame padded by kPad on every
// side.
TEST_F(CompositorTest, BlendDrawsTheInsidePartAndTouchesNothingOutsideTheFrame) {
  constexpr uint32_t kGuard = 4096, kPad = 400;
  constexpr uint8_t kCb = 60, kCr = 200;
  StampImage image;
  {
    // The state lives only long enough to rasterize; the image is kept and reused for every blend
    // below.
    StampState state(Description(), formats, mp4);
    ASSERT_TRUE(state.rasterizer.Rasterize(image, "2020-12-25", StampStyleFrom(settings.dateStamp),
                                           1.0f, 3));
  }
  const std::pair<uint32_t, uint32_t> positions[] = {
      {0, 0}, {50, 40}, {63, 47}, {64, 0}, {0, 48}, {200, 30}, {1000, 1000}, {4'000'000'000u, 5}};
  // An odd size leaves chroma samples that cover a single luma column or row.
  for (const auto& [width, height] : {std::pair{64u, 48u}, std::pair{63u, 47u}}) {
    for (int videoRotation : {0, 90, 180, 270}) {
      for (int rotation : {0, 90, 180, 270}) {
        for (const auto& [x, y] : positions) {
          SCOPED_TRACE(testing::Message() << width << "x" << height << " video " << videoRotation
                                          << " stamp " << rotation << " at " << x << "," << y);
          StampStyle stamp = StampStyleFrom(settings.dateStamp);
          stamp.rotation = rotation;
          const Picture original(width, height, kGrey, kCb, kCr);
          // The frame sits between two 4096-byte runs of 0xA5, and any write outside the frame
          // changes one of them.
          std::vector<uint8_t> buffer(kGuard + original.bytes.size() + kGuard, 0xA5);
          std::copy(original.bytes.begin(), original.bytes.end(), buffer.begin() + kGuard);
          Picture picture = original;
          Blend(image, stamp, x, y, InitialWeights(), buffer.data() + kGuard, width, height,
                videoRotation);
          ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + kGuard,
                                  [](uint8_t b) { return b == 0xA5; }));
          ASSERT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(),
                                  [](uint8_t b) { return b == 0xA5; }));
          std::copy(buffer.begin() + kGuard, buffer.end() - kGuard, picture.bytes.begin());
          // Positions far past the frame, such as (1000, 1000) and the huge x, are only checked
          // for guard writes; the padded comparison is not made for them.
          if (x > width + kPad) continue;
          // The same stamp on a frame grown by kPad on every side lands kPad further right and
          // down under every rotation; its middle must match the clipped frame exactly, chroma
          // included where a sample's 2x2 pixels all lie in the small frame.
          Picture big(width + 2 * kPad, height + 2 * kPad, kGrey, kCb, kCr);
          Blend(image, stamp, x + kPad, y + kPad, InitialWeights(), big.data(), big.width,
                big.height, videoRotation);
          for (uint32_t row = 0; row < height; ++row)
            for (uint32_t column = 0; column < width; ++column)
              ASSERT_EQ(picture.Y(column, row), big.Y(column + kPad, row + kPad))
                  << column << "," << row;
          for (uint32_t row = 0; row < picture.chromaHeight; ++row)
            for (uint32_t column = 0; column < picture.chromaWidth; ++column) {
              const uint8_t cb = picture.Cb(column, row), cr = picture.Cr(column, row);
              // Chroma may only move from 60 and 200 toward 128 and never past it.
              ASSERT_TRUE(kCb <= cb && cb <= 128 && 128 <= cr && cr <= kCr) << column << "," << row;
              // For an odd size, the last chroma sample in the small frame covers one luma column
              // or row. In the padded frame the same sample also covers the neighbour just outside
              // the small frame, which may carry ink there, so the two are not compared.
              if (2 * column + 1 == width || 2 * row + 1 == height) continue;
              ASSERT_EQ(cb, big.Cb(column + kPad / 2, row + kPad / 2)) << column << "," << row;
              ASSERT_EQ(cr, big.Cr(column + kPad / 2, row + kPad / 2)) << column << "," << row;
            }
        }
      }
    }
  }
  // Placed beyond the right edge, unrotated: nothing at all is drawn.
  Picture picture(64, 48, kGrey, kCb, kCr);
  const Picture original = picture;
  Blend(image, StampStyleFrom(settings.dateStamp), 64, 0, InitialWeights(), picture.data(), 64, 48,
        0);
  EXPECT_EQ(picture.bytes, original.bytes);
}

// Where mask element (u, v) of a stamp with this rotation lands, on an unrotated video.
std::pair<int64_t, int64_t> Landing(int rotation, int64_t x, int64_t y, int u, int v) {
  switch (rotation) {
    case 90:
      return {x + v, y - u};
    case 180:
      return {x - u, y - v};
    case 270:
      return {x - v, y + u};
  }
  return {x + u, y + v};
}

// Only inked mask elements touch the picture: the empty elements around and between the glyphs
// leave luma and chroma exactly as they were, so the stamp sits on the picture without a box.
// Inked pixels move toward the stamp's greys, and the chroma under them toward neutral, at least
// as strongly as the stamp's most opaque pixel in the 2x2 block.
TEST_F(CompositorTest, OnlyInkedElementsChangeThePictureAndTheirColourTurnsGrey) {
  // Odd sizes, so the right and bottom chroma samples cover a single luma column or row.
  constexpr uint32_t kWidth = 341, kHeight = 261;
  // The same raw level-7 weights as the formula test, here also passed through ApplyTransparency.
  BlendWeights fading;  // fade level 7 of 30
  fading.raw =
      fading.applied = {{{49, 851}, {49, 851}, {54, 800}, {54, 2000}, {54, 4000}, {54, 7000}}};
  struct Case {
    const char* what;
    const char* text;
    int outline;
    int transparency;
    bool fade;
    uint32_t x, y;
  } cases[] = {
      {"outline, opaque", "8:05", 1, 0, false, 170, 130},
      {"outline, transparency 50", "8:05", 1, 50, false, 170, 130},
      {"outline, fading", "8:05", 1, 0, true, 170, 130},
      {"outline, fading and transparency 50", "8:05", 1, 50, true, 170, 130},
      {"no outline, opaque", "8:05", 0, 0, false, 170, 130},
      {"no outline, transparency 50", "8:05", 0, 50, false, 170, 130},
      {"no outline, fading", "8:05", 0, 0, true, 170, 130},
      {"cut at the top-left corner", "8:05", 1, 0, false, 5, 4},
      {"cut at the bottom-right corner", "8:05", 1, 0, false, kWidth - 40, kHeight - 15},
      {"cut, no outline, transparency 50", "8:05", 0, 50, false, kWidth - 41, kHeight - 16},
      {"an empty text", "", 1, 0, false, 170, 130},
  };
  Picture original = Picture::Textured(kWidth, kHeight);
  for (const Case& c : cases) {
    StampStyle stamp = StampStyleFrom(settings.dateStamp);
    stamp.outline = c.outline;
    stamp.transparency = c.transparency;
    StampImage image;
    {
      StampState state(Description(), formats, mp4);
      ASSERT_TRUE(state.rasterizer.Rasterize(image, c.text, stamp, 1.0f, 3));
    }
    // A mask under 125 elements keeps the (170, 130) placement inside 341x261 under every
    // rotation: 170 ± 125 lies within 45..295 and 130 ± 125 within 5..255.
    ASSERT_LT(std::max(image.width, image.rows), 125) << "the middle placement must fit";
    BlendWeights weights = c.fade ? fading : InitialWeights();
    ApplyTransparency(stamp, weights);
    // The share of a pixel's colour that a fully opaque glyph or innermost ring takes away, and
    // the largest share any element takes.
    const auto shareOf = [](const WeightPair& pair) {
      return pair.background == 0 ? 1.0 : double(pair.stamp) / (pair.stamp + pair.background);
    };
    const double share = shareOf(weights.applied[0]);
    double largestShare = 0;
    for (const WeightPair& pair : weights.applied)
      largestShare = std::max(largestShare, shareOf(pair));
    // The result of a blend is a mix of the pixel, the font and (with outline) the outline
    // brightness, so it must lie between the smallest and the largest of these.
    const int darkest =
        c.outline ? std::min(stamp.fontBrightness, stamp.outlineBrightness) : stamp.fontBrightness;
    const int brightest =
        c.outline ? std::max(stamp.fontBrightness, stamp.outlineBrightness) : stamp.fontBrightness;

    for (int rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << c.what << ", rotation " << rotation);
      stamp.rotation = rotation;
      // Which pixels carry ink, and which of those hide the picture fully at full weight.
      std::vector<uint8_t> inked(size_t(kWidth) * kHeight, 0);
      for (int v = 0; v < image.rows; ++v)
        for (int u = 0; u < image.width; ++u) {
          const uint16_t m = image.At(u, v);
          const auto [column, row] = Landing(rotation, c.x, c.y, u, v);
          if (m == 0 || column < 0 || row < 0 || column >= kWidth || row >= kHeight) continue;
          // Ring level 1 is opaque. With outline on, a glyph's base is the ring brightness rather
          // than the pixel, so every glyph coverage hides the picture; without outline only full
          // coverage 255 does.
          const bool opaque = m == kOutlineLevel1 || (m <= kMaxCoverage && (c.outline || m == 255));
          inked[size_t(row) * kWidth + column] = opaque ? 2 : 1;
        }
      Picture picture = original;
      // Video rotation stays 0 so the landings computed with Landing apply directly.
      Blend(image, stamp, c.x, c.y, weights, picture.data(), kWidth, kHeight, 0);

      for (uint32_t row = 0; row < kHeight; ++row)
        for (uint32_t column = 0; column < kWidth; ++column) {
          const int was = original.Y(column, row), now = picture.Y(column, row);
          if (!inked[size_t(row) * kWidth + column])
            ASSERT_EQ(now, was) << "empty element at " << column << "," << row;
          else
            ASSERT_TRUE(std::min(was, darkest) <= now && now <= std::max(was, brightest))
                << column << "," << row << ": " << was << " -> " << now;
        }
      for (uint32_t row = 0; row < picture.chromaHeight; ++row)
        for (uint32_t column = 0; column < picture.chromaWidth; ++column) {
          int strongest = 0;
          // The min bounds keep the 2x2 block inside the frame for the single-column and
          // single-row samples at the odd edges.
          for (uint32_t r = 2 * row; r < std::min(2 * row + 2, kHeight); ++r)
            for (uint32_t q = 2 * column; q < std::min(2 * column + 2, kWidth); ++q)
              strongest = std::max<int>(strongest, inked[size_t(r) * kWidth + q]);
          for (const auto& [was, now] :
               {std::pair{int(original.Cb(column, row)), int(picture.Cb(column, row))},
                std::pair{int(original.Cr(column, row)), int(picture.Cr(column, row))}}) {
            if (strongest == 0) {
              ASSERT_EQ(now, was) << "chroma without ink at " << column << "," << row;
              continue;
            }
            // Chroma under ink never gets further from neutral.
            ASSERT_LE(std::abs(now - 128), std::abs(was - 128)) << column << "," << row;
            // It also moves no more than the strongest weight in the table allows, with one unit
            // of slack for integer truncation.
            ASSERT_GE(std::abs(now - 128), std::abs(was - 128) * (1.0 - largestShare) - 1.0)
                << "beyond the stamp's weight at " << column << "," << row;
            // The sign around 128 is kept, unless the value lands exactly on 128.
            ASSERT_TRUE((was <= 128) == (now <= 128) || now == 128) << column << "," << row;
            if (strongest == 2) {
              const double left = std::abs(was - 128) * (1.0 - share);
              // Under at least one opaque pixel, chroma must move at least as far as the glyph
              // share takes it; a share of 1.0 leaves exactly 128.
              ASSERT_LE(std::abs(now - 128), share == 1.0 ? 0.0 : left + 1.0)
                  << "under an opaque pixel at " << column << "," << row << ": " << was << " -> "
                  << now;
            }
          }
        }
    }
  }
}

// The default stamps on saturated red (Y, Cb, Cr of pure red): the text comes out grey, not
// pink, and the red between the letters stays red.
TEST_F(CompositorTest, DefaultStampsOnRedAreGreyWithoutABox) {
  // Odd sizes again, so the edge chroma samples cover one luma column or row.
  constexpr uint32_t kWidth = 641, kHeight = 361;
  constexpr uint8_t kRedY = 81, kRedCb = 90, kRedCr = 240;
  FillClip(mp4, {2020, 12, 25, 21, 50, 38, 0}, 10, 30000, 1001);
  // Moves the time stamp down to row 200 so its rectangle does not overlap the date stamp's at the
  // default row 64.
  settings.timeStamp.posY = 200;
  for (int outline : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "outline " << outline);
    settings.dateStamp.outline = settings.timeStamp.outline = outline;
    StampState state(Description(), formats, mp4);
    state.BuildSchedules(30000, 1001);
    Picture picture(kWidth, kHeight, kRedY, kRedCb, kRedCr);
    StampFrame(state, picture.data(), kWidth, kHeight, 0, 1.0f, 1.0f);
    ASSERT_TRUE(state.shown[kDateStamp] && state.shown[kTimeStamp]);

    int text = 0;
    for (uint32_t row = 0; row < kHeight; ++row)
      for (uint32_t column = 0; column < kWidth; ++column) {
        // Pixels at 220, the font brightness, count as text, and the chroma sample above each must
        // be within 3 of neutral.
        if (picture.Y(column, row) != 220) continue;
        ++text;
        ASSERT_NEAR(picture.Cb(column / 2, row / 2), 128, 3) << column << "," << row;
        ASSERT_NEAR(picture.Cr(column / 2, row / 2), 128, 3) << column << "," << row;
      }
    EXPECT_GT(text, 1000);
    for (int kind : {kDateStamp, kTimeStamp}) {
      const StampImage& image = state.images[kind];
      int red = 0;
      for (int row = image.top; row < image.bottom; ++row)
        for (int column = image.left; column < image.right; ++column)
          red += picture.Y(column, row) == kRedY && picture.Cb(column / 2, row / 2) == kRedCb &&
                 picture.Cr(column / 2, row / 2) == kRedCr;
      EXPECT_GT(red, image.width * image.rows / 8) << kind;
    }
  }
}

// The same anchors on pictures of every size and shape: the stamps' ink, measured in the
// upright picture in shares of its shorter side, sits at the same place with the same size, the
// anchored edges at their margins. A portrait clip stored sideways with a rotation gets the
// stamps of one stored upright.
TEST_F(CompositorTest, AnchoredStampsLookTheSameOnEverySizeAndShape) {
  ASSERT_TRUE(SetAnchor(settings, kDateStamp, {StampAnchor::kTopLeft, 300, 300, 500}));
  ASSERT_TRUE(SetAnchor(settings, kTimeStamp, {StampAnchor::kBottomRight, 300, 300, 500}));
  struct Ink {
    double left, top, right, bottom;  // shares of the upright picture's shorter side
  };
  const struct {
    uint32_t width, height;
    int rotation;
  } pictures[] = {{1920, 1080, 0}, {640, 480, 0},    {3840, 2160, 0},
                  {1080, 1920, 0}, {1920, 1080, 90}, {1920, 1080, 270}};
  // The first picture (1920x1080, unrotated) fills reference, and the upright portrait (1080x1920)
  // fills uprightReference before the two sideways pictures, so the list's order is required.
  std::array<Ink, kStampKinds> reference{};
  std::vector<std::pair<int, int>> uprightReference;
  for (const auto& p : pictures) {
    SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " turned " << p.rotation);
    FillClip(mp4, {2020, 12, 25, 21, 50, 38, 0}, 10, 30000, 1001, p.rotation);
    StampState state(Description(), formats, mp4);
    state.BuildSchedules(30000, 1001);
    Picture picture(p.width, p.height);
    StampFrame(state, picture.data(), p.width, p.height, 0, 1.0f, 1.0f);
    ASSERT_TRUE(state.shown[kDateStamp] && state.shown[kTimeStamp]);
    ASSERT_EQ(state.placement[kDateStamp], StampPlacement::kInside);
    ASSERT_EQ(state.placement[kTimeStamp], StampPlacement::kInside);

    const bool sideways = p.rotation == 90 || p.rotation == 270;
    const int64_t w = sideways ? p.height : p.width;  // the upright picture
    const int64_t h = sideways ? p.width : p.height;
    const double shorter = double(std::min(w, h));
    std::array<Ink, kStampKinds> ink;
    ink.fill({1e9, 1e9, 1e9, 1e9});
    std::vector<std::pair<int, int>> upright;
    for (auto [column, row] : ChangedPixels(picture, kGrey)) {
      int64_t x = column, y = row;
      // Maps stored coordinates back to the upright picture. For example, at 90 on 1920x1080 the
      // stored (column 5, row 10) becomes (1069, 5).
      if (p.rotation == 90) x = int64_t(p.height) - 1 - row, y = column;
      if (p.rotation == 270) x = row, y = int64_t(p.width) - 1 - column;
      upright.emplace_back(int(x), int(y));
      // Ink in the upper half of the upright picture belongs to the top-left date stamp, and ink
      // in the lower half to the bottom-right time stamp.
      Ink& box = ink[y < h / 2 ? kDateStamp : kTimeStamp];
      // Each box keeps the smallest distance of the ink from the four edges, in shares of the
      // shorter side.
      box.left = std::min(box.left, x / shorter);
      box.top = std::min(box.top, y / shorter);
      box.right = std::min(box.right, (w - 1 - x) / shorter);
      box.bottom = std::min(box.bottom, (h - 1 - y) / shorter);
    }
    // The anchored edges: the text's box lies at the margins, its ink a little inside (the
    // glyphs' bearings, and above and below the letters the line's own room).
    const double margin = 0.03 - 1 / shorter;
    EXPECT_GE(ink[kDateStamp].left, margin);
    EXPECT_LE(ink[kDateStamp].left, 0.04);
    EXPECT_GE(ink[kDateStamp].top, margin);
    EXPECT_LE(ink[kDateStamp].top, 0.045);
    EXPECT_GE(ink[kTimeStamp].right, margin);
    EXPECT_LE(ink[kTimeStamp].right, 0.04);
    EXPECT_GE(ink[kTimeStamp].bottom, margin);
    EXPECT_LE(ink[kTimeStamp].bottom, 0.045);
    if (p.width == 1920 && p.rotation == 0) reference = ink;
    // The text's width and its anchored edge's place are those on the 1080p picture.
    for (int kind : {kDateStamp, kTimeStamp}) {
      const double textWidth = double(w) / shorter - ink[kind].left - ink[kind].right;
      // 1920/1080 is the reference picture's width in shares of its shorter side.
      const double referenceWidth = 1920.0 / 1080 - reference[kind].left - reference[kind].right;
      EXPECT_NEAR(textWidth / referenceWidth, 1.0, 0.05) << kind;
      const double anchoredEdge = kind == kDateStamp ? ink[kind].top : ink[kind].bottom;
      const double referenceEdge =
          kind == kDateStamp ? reference[kind].top : reference[kind].bottom;
      // Tolerance of two and a half pixels plus a fixed 0.002.
      EXPECT_NEAR(anchoredEdge, referenceEdge, 2.5 / shorter + 0.002) << kind;
    }
    std::sort(upright.begin(), upright.end());
    if (p.width == 1080) uprightReference = upright;
    if (sideways) {
      // The sideways clips must produce exactly the ink pixels of the upright portrait, once
      // mapped back to upright.
      EXPECT_TRUE(upright == uprightReference) << "the upright portrait's stamps";
    }
  }
}

// Frames 1/30 s apart from 23:59:58 on New Year's Eve: the second changes at frames 30 and
// 60, the date at frame 60.
class RedrawTest : public CompositorTest {
 protected:
  // timescale 30 with delta 1 gives one frame per 1/30 s: frames 0..29 show 23:59:58, 30..59 show
  // 23:59:59 and 60..89 show the new year.
  RedrawTest() { FillClip(mp4, {2020, 12, 31, 23, 59, 58, 0}, 90, 30, 1); }

  // Stamps frames 0..89 the way the stamp thread does; returns the redraws per stamp.
  std::array<uint32_t, 2> Run(uint32_t rateNumerator = 30) {
    // A new state for each run, so the settings changed between runs take effect through
    // Description.
    StampState state(Description(), formats, mp4);
    state.BuildSchedules(rateNumerator, 1);
    Picture picture(640, 360);
    for (uint32_t frame = 0; frame < 90; ++frame) {
      StampFrame(state, picture.data(), 640, 360, frame, 1.0f, 1.0f);
      // Advance is called after each frame, as the test expects it to be called between frames.
      state.Advance();
    }
    return state.redraws;
  }
};

TEST_F(RedrawTest, StampsAreRedrawnOnlyWhenTheirTextCanChange) {
  settings.timeStamp.posY = 200;
  const std::array<uint32_t, 2> defaults = Run();
  // The date changes only at frame 60, so there are two redraws: frames 0 and 60.
  EXPECT_EQ(defaults[kDateStamp], 2u) << "first frame and the new date";
  // Three redraws: frame 0, then 30 and 60 when the second changes.
  EXPECT_EQ(defaults[kTimeStamp], 3u) << "first frame and each new second";

  settings.timeStamp.formatIndex = 10;  // with a frame counter
  // With a frame counter the text changes on every frame, so all 90 frames redraw.
  EXPECT_EQ(Run()[kTimeStamp], 90u);

  settings.timeStamp.formatIndex = 1;
  settings.dateStamp.formatIndex = 0;  // a custom format with the time in it
  settings.dateStamp.customHasTime = 1;
  // A custom date format with the time in it redraws on each second change, as the time stamp
  // does.
  EXPECT_EQ(Run()[kDateStamp], 3u);
  settings.dateStamp.customHasTime = 0;
  EXPECT_EQ(Run()[kDateStamp], 2u);
}

TEST_F(RedrawTest, AStampShownAgainIsRedrawn) {
  // At 20 fps a 2 s period with 1 s on shows the time stamp on frames 0-19, 40-59 and 80-89.
  settings.dateStamp.enabled = 0;
  // The test expects schedule mode 3 to use periodSeconds and periodOnSeconds as the period and
  // on-time.
  settings.timeStamp.scheduleMode = 3;
  settings.timeStamp.periodSeconds = 2;
  settings.timeStamp.periodOnSeconds = 1;
  const std::array<uint32_t, 2> redraws = Run(20);
  EXPECT_EQ(redraws[kDateStamp], 0u);
  // Frames 40 and 80 show the same second as the hidden frame before them.
  EXPECT_EQ(redraws[kTimeStamp], 3u) << "frames 0, 40 and 80";
}

TEST_F(CompositorTest, StampFrameDrawsBothStampsAndKeepsTheFrameTime) {
  FillClip(mp4, {2020, 12, 25, 21, 50, 38, 0}, 10, 30000, 1001);
  settings.timeStamp.posY = 200;
  StampState state(Description(), formats, mp4);
  state.BuildSchedules(30000, 1001);
  Picture picture(640, 360);
  // Frame 3 at 1001/30000 s per frame is about 0.1 s in, so the second is still 38.
  EXPECT_EQ(StampFrame(state, picture.data(), 640, 360, 3, 1.0f, 1.0f), 0);

  EXPECT_TRUE(state.shown[kDateStamp] && state.shown[kTimeStamp]);
  // struct tm counts years from 1900 (120 is 2020) and months from 0 (11 is December); tm_wday 5
  // is Friday.
  EXPECT_EQ(state.time.tm_year, 120);
  EXPECT_EQ(state.time.tm_mon, 11);
  EXPECT_EQ(state.time.tm_mday, 25);
  EXPECT_EQ(state.time.tm_wday, 5);
  EXPECT_EQ(state.time.tm_hour, 21);
  EXPECT_EQ(state.time.tm_sec, 38);
  EXPECT_EQ(state.frameNumber, 3);
  EXPECT_EQ(state.timescale, 30000u);
  EXPECT_EQ(state.averageDuration, 1001u);

  // Each stamp lies in its rectangle, with glyph pixels at exactly the font brightness.
  for (int kind : {kDateStamp, kTimeStamp}) {
    const StampImage& image = state.images[kind];
    // The default position is (64, 64); the time stamp was moved to row 200.
    EXPECT_EQ(image.left, 64);
    EXPECT_EQ(image.top, kind == kDateStamp ? 64 : 200);
    EXPECT_EQ(image.right, image.left + image.width);
    EXPECT_EQ(image.bottom, image.top + image.rows);
    int full = 0;
    for (int row = image.top; row < image.bottom; ++row)
      for (int column = image.left; column < image.right; ++column)
        full += picture.Y(column, row) == 220;
    EXPECT_GT(full, 100) << kind;
  }
  // Every changed pixel must fall within the row band of one of the two stamps and at or right of
  // column 64.
  for (const auto& [column, row] : ChangedPixels(picture, kGrey)) {
    const bool inDate =
        state.images[kDateStamp].top <= row && row < state.images[kDateStamp].bottom;
    const bool inTime =
        state.images[kTimeStamp].top <= row && row < state.images[kTimeStamp].bottom;
    ASSERT_TRUE((inDate || inTime) && column >= 64 && column < 640) << column << "," << row;
  }
}

TEST_F(CompositorTest, ResizedFramesMoveAndShrinkTheStamps) {
  FillClip(mp4, {2020, 12, 25, 21, 50, 38, 0}, 10, 30000, 1001);
  settings.timeStamp.enabled = 0;
  StampState full(Description(), formats, mp4);
  // Two states built from the same description, so the only difference is the scale passed to
  // StampFrame.
  StampState half(Description(), formats, mp4);
  full.BuildSchedules(30, 1);
  half.BuildSchedules(30, 1);
  Picture picture(640, 360);
  StampFrame(full, picture.data(), 640, 360, 0, 1.0f, 1.0f);
  // Both calls share one buffer; a 320x180 I420 frame needs less room than the 640x360 one it was
  // made for.
  StampFrame(half, picture.data(), 320, 180, 0, 0.5f, 0.5f);
  // The position scales with the frame: 64 * 0.5 = 32.
  EXPECT_EQ(half.images[kDateStamp].left, 32);
  EXPECT_EQ(half.images[kDateStamp].top, 32);
  EXPECT_NEAR(half.images[kDateStamp].rows, full.images[kDateStamp].rows / 2 + 5, 3);
}

TEST_F(CompositorTest, AFrameWithoutTimeCodeShowsNoStamp) {
  // FillClip is not called, so the file has no start time.
  StampState state(Description(), formats, mp4);  // nothing parsed: no time base
  state.BuildSchedules(30, 1);
  Picture picture(640, 360);
  StampFrame(state, picture.data(), 640, 360, 0, 1.0f, 1.0f);
  EXPECT_FALSE(state.shown[kDateStamp] || state.shown[kTimeStamp]);
  EXPECT_TRUE(ChangedPixels(picture, kGrey).empty());
  // The frame's time is left zeroed when there is no time base.
  EXPECT_EQ(state.time.tm_year, 0);
}

TEST_F(CompositorTest, AnImageThatLostItsMaskIsDrawnAgainOnTheNextFrame) {
  FillClip(mp4, {2020, 12, 25, 21, 50, 38, 0}, 10, 30000, 1001);
  settings.timeStamp.enabled = 0;
  StampState state(Description(), formats, mp4);
  state.BuildSchedules(30000, 1001);
  Picture picture(640, 360);
  StampFrame(state, picture.data(), 640, 360, 0, 1.0f, 1.0f);
  state.Advance();
  // A mask that could not grow: the image is left without one and draws nothing.
  StampImage& image = state.images[kDateStamp];
  // A request of 2^40 bytes is expected to fail, and the failed Reserve leaves the image without a
  // mask.
  EXPECT_FALSE(image.Reserve(size_t(1) << 40));
  EXPECT_FALSE(image.HasMask());
  picture = Picture(640, 360);
  Blend(image, StampStyleFrom(settings.dateStamp), 64, 64, InitialWeights(), picture.data(), 640,
        360, 0);
  EXPECT_TRUE(ChangedPixels(picture, kGrey).empty());

  // Frame 1 has the same text as frame 0, so the second redraw is counted only because the mask
  // was lost.
  StampFrame(state, picture.data(), 640, 360, 1, 1.0f, 1.0f);
  EXPECT_EQ(state.redraws[kDateStamp], 2u);
  EXPECT_TRUE(image.HasMask());
  EXPECT_FALSE(ChangedPixels(picture, kGrey).empty());
}

TEST_F(CompositorTest, PreviewDrawsAtFullOpacityWithoutSchedule) {
  FillClip(mp4, {2020, 12, 25, 21, 50, 38, 0}, 10, 30000, 1001);
  settings.timeStamp.posY = 200;
  // A schedule that would hide both stamps on this frame in a job.
  for (StampSettings* stamp : {&settings.dateStamp, &settings.timeStamp}) {
    stamp->scheduleMode = 3;
    stamp->delayEnabled = 1;
    stamp->fadeEnabled = 1;
  }
  StampState state(Description(), formats, mp4);
  // I420Size gives the whole frame's size; only the luma plane is counted, and chroma starts at
  // kGrey too, which is neutral.
  std::vector<uint8_t> luma(I420Size(640, 360), kGrey);
  // The schedule, delay and fade set above would hide the stamps in a job, but the preview still
  // draws both at full opacity.
  EXPECT_TRUE(DrawPreviewStamps(state, luma.data(), 640, 360, 5));
  EXPECT_GT(std::count(luma.begin(), luma.end(), 220), 500);

  // Transparency still applies: 50 % of 220 over grey at most.
  settings.dateStamp.transparency = 50;
  settings.timeStamp.transparency = 50;
  // Called again so the existing state sees the new transparency.
  Description();
  std::fill(luma.begin(), luma.end(), kGrey);
  DrawPreviewStamps(state, luma.data(), 640, 360, 5);
  // 50 % of 220 over grey gives (128 + 220) / 2 = 174 at most.
  EXPECT_EQ(*std::max_element(luma.begin(), luma.end()), (kGrey + 220) / 2);
}

TEST_F(CompositorTest, PreviewWithoutTimeCodeDrawsOnlyConstantText) {
  StampState state(Description(), formats, mp4);  // no time base
  std::vector<uint8_t> luma(I420Size(640, 360), kGrey);
  // Without a time base the preview returns false and, with the default formats, draws nothing.
  EXPECT_FALSE(DrawPreviewStamps(state, luma.data(), 640, 360, 0));
  EXPECT_TRUE(ChangedPixels(luma, 640, kGrey).empty());

  // Gives the custom date format a constant text that needs no clock.
  formats.date[3][0] = "Holiday";
  settings.dateStamp.formatIndex = 0;
  settings.dateStamp.customHasDate = 0;
  settings.dateStamp.customHasTime = 0;
  Description();
  // The call still returns false, but the constant date text is drawn and the time stamp is not.
  EXPECT_FALSE(DrawPreviewStamps(state, luma.data(), 640, 360, 0));
  EXPECT_TRUE(state.shown[kDateStamp]);
  EXPECT_FALSE(state.shown[kTimeStamp]);
  EXPECT_FALSE(ChangedPixels(luma, 640, kGrey).empty());

  // With the time flag set, the text would need the clock, so nothing is drawn.
  settings.dateStamp.customHasTime = 1;  // would need the clock it does not have
  Description();
  std::fill(luma.begin(), luma.end(), kGrey);
  DrawPreviewStamps(state, luma.data(), 640, 360, 0);
  EXPECT_TRUE(ChangedPixels(luma, 640, kGrey).empty());
}

// Writes the default stamps and an outlined, rotated, half-transparent variant onto a grey
// 1080p frame, as a picture to look at.
TEST_F(CompositorTest, WritesAStampedPicture) {
  constexpr int kWidth = 1920, kHeight = 1080;
  FillClip(mp4, {2020, 12, 25, 21, 50, 38, 0}, 30, 30000, 1001);
  Picture picture(kWidth, kHeight);
  // Points into picture's storage, which stays in place for the rest of the test because picture
  // is never resized.
  const uint8_t* luma = picture.data();
  {
    StampState state(Description(), formats, mp4);
    state.BuildSchedules(30000, 1001);
    StampFrame(state, picture.data(), kWidth, kHeight, 0, 1.0f, 1.0f);
  }
  AppSettings variant = settings;
  for (StampSettings* stamp : {&variant.dateStamp, &variant.timeStamp}) {
    stamp->rotation = 90;
    stamp->transparency = 50;
    stamp->outline = 1;
  }
  // Moves the variant to the right side, where the brightness check below looks for it.
  variant.dateStamp.posX = 1700;
  variant.dateStamp.posY = 1000;
  variant.timeStamp.posX = 1800;
  variant.timeStamp.posY = 1000;
  {
    const JobDescription variantDescription = JobDescriptionFrom(variant);
    StampState state(variantDescription, formats, mp4);
    state.BuildSchedules(30000, 1001);
    StampFrame(state, picture.data(), kWidth, kHeight, 0, 1.0f, 1.0f);
  }
  // The default stamps are opaque (glyphs at 220, the innermost ring at 20); the variant is
  // never brighter than half way to 220.
  int glyphs = 0, rings = 0;
  // Both counts must exceed 1000 inside the default stamps' area, which shows glyphs at 220 and
  // the innermost ring at 20.
  for (int row = 64; row < 140; ++row)
    for (int column = 64; column < 800; ++column) {
      glyphs += luma[size_t(row) * kWidth + column] == 220;
      rings += luma[size_t(row) * kWidth + column] == 20;
    }
  EXPECT_GT(glyphs, 1000);
  EXPECT_GT(rings, 1000);
  uint8_t brightestVariant = 0;
  for (int row = 0; row < kHeight; ++row)
    for (int column = 1600; column < kWidth; ++column)
      brightestVariant = std::max(brightestVariant, luma[size_t(row) * kWidth + column]);
  // The half-transparent variant's brightest pixel must be exactly halfway between grey and 220.
  EXPECT_EQ(brightestVariant, (kGrey + 220) / 2);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  uint8_t* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < kHeight; ++row)
    for (int column = 0; column < kWidth; ++column) {
      const uint8_t y = luma[size_t(row) * kWidth + column];
      // CAIRO_FORMAT_RGB24 stores each pixel in 32 bits with the top byte unused, so writing y
      // into red, green and blue gives the grey that luma stands for. Rows are addressed by
      // cairo's stride, which may exceed 4 * width.
      reinterpret_cast<uint32_t*>(pixels + size_t(row) * stride)[column] =
          0xFF000000u | y << 16 | y << 8 | y;
    }
  // Cairo needs to be told about direct writes to the pixel data before it reads the surface.
  cairo_surface_mark_dirty(surface);
  // QUARVIX_BUILD_DIR comes from the build, and the PNG is written there to be looked at.
  const std::filesystem::path path = std::filesystem::path(QUARVIX_BUILD_DIR) / "stamped_frame.png";
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace quarvix
