#include "engine/back_ends.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace quarvix {
namespace {

constexpr int kBoth = kGpuDecode | kGpuEncode;

struct Case {
  const char* name;
  BackEndWish wish;
  int nvidia;     // what the NVIDIA probe answers
  int quickSync;  // what the QuickSync probe answers
  AccelVendor decoder;
  AccelVendor encoder;
  const char* note;  // the one log line, or "" when the wish was met
};

constexpr AccelVendor kAny = AccelVendor::kAny;
constexpr AccelVendor kSoft = AccelVendor::kSoftware;
constexpr AccelVendor kNv = AccelVendor::kNvidia;
constexpr AccelVendor kQs = AccelVendor::kQuickSync;

TEST(BackEndsTest, TheWishIsMetAsFarAsTheProbesAllowAndOtherwiseSaidOnce) {
  const Case cases[] = {
      {"nothing asked", {kAny, false, false}, kBoth, kBoth, kSoft, kSoft, ""},
      {"software named", {kSoft, true, true}, kBoth, kBoth, kSoft, kSoft, ""},
      {"any: NVIDIA first", {kAny, true, true}, kBoth, kBoth, kNv, kNv, ""},
      {"any: QuickSync without NVIDIA", {kAny, true, false}, 0, kBoth, kQs, kSoft, ""},
      {"any: nothing found",
       {kAny, true, true},
       0,
       0,
       kSoft,
       kSoft,
       "hardware: hardware decoding and encoding was chosen but no NVIDIA device or Intel "
       "QuickSync device was found; using software."},
      {"NVIDIA encoding without a device",
       {kNv, false, true},
       0,
       kBoth,
       kSoft,
       kSoft,
       "hardware: NVIDIA encoding was chosen but no NVIDIA device was found; using software."},
      {"NVIDIA that only decodes",
       {kNv, true, true},
       kGpuDecode,
       0,
       kNv,
       kSoft,
       "hardware: NVIDIA decoding and encoding was chosen but the NVIDIA device cannot encode "
       "here; encoding in software."},
      {"any: NVIDIA decode-only is still first",
       {kAny, false, true},
       kGpuDecode,
       kBoth,
       kSoft,
       kSoft,
       "hardware: NVIDIA encoding was chosen but the NVIDIA device cannot encode here; using "
       "software."},
      {"QuickSync named, NVIDIA present", {kQs, false, true}, kBoth, kBoth, kSoft, kQs, ""},
      {"QuickSync decoding without a device",
       {kQs, true, false},
       kBoth,
       0,
       kSoft,
       kSoft,
       "hardware: Intel QuickSync decoding was chosen but no Intel QuickSync device was found; "
       "using software."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<AccelVendor, int> asked;
    const BackEndChoice choice = ChooseBackEnds(c.wish, BuiltInBackEnds(), [&](const BackEnd& row) {
      ++asked[row.vendor];
      return row.vendor == kNv ? c.nvidia : c.quickSync;
    });
    EXPECT_EQ(choice.decoder->vendor, c.decoder);
    EXPECT_EQ(choice.encoder->vendor, c.encoder);
    EXPECT_EQ(choice.note, c.note);
    // A vendor the wish does not name is never probed.
    if (c.wish.vendor == kNv || c.wish.vendor == kQs) {
      EXPECT_EQ(asked.count(c.wish.vendor == kNv ? kQs : kNv), 0u);
    }
    for (const auto& [vendor, times] : asked) EXPECT_EQ(times, 1);
  }
}

TEST(BackEndsTest, TheThreadsFollowTheChoice) {
  const auto all = [](const BackEnd&) { return kBoth; };
  const struct {
    BackEndWish wish;
    bool hardwareEncode;
    bool feedsAccessUnits;
  } cases[] = {
      {{kAny, false, false}, false, false}, {{kNv, true, false}, false, false},
      {{kNv, false, true}, true, false},    {{kQs, true, false}, false, true},
      {{kQs, true, true}, true, true},
  };
  for (const auto& c : cases) {
    const JobThreads threads = JobThreadsFor(ChooseBackEnds(c.wish, BuiltInBackEnds(), all));
    EXPECT_EQ(threads.hardwareEncode, c.hardwareEncode);
    EXPECT_EQ(threads.feedsAccessUnits, c.feedsAccessUnits);
    EXPECT_TRUE(threads.decode && threads.encode && threads.writer && threads.timeCodes);
  }
}

// A vendor this build does not have: the table without its row.
TEST(BackEndsTest, AVendorNotBuiltRunsInSoftwareAndSaysSo) {
  const std::span<const BackEnd> table = BuiltInBackEnds();
  const std::array<BackEnd, 2> withoutQuickSync = {table[0], table[1]};
  ASSERT_EQ(withoutQuickSync[1].vendor, kNv);
  const BackEndChoice choice =
      ChooseBackEnds({kQs, true, true}, withoutQuickSync, [](const BackEnd&) { return kBoth; });
  EXPECT_EQ(choice.decoder->vendor, kSoft);
  EXPECT_EQ(choice.encoder->vendor, kSoft);
  EXPECT_EQ(choice.note,
            "hardware: Intel QuickSync decoding and encoding was chosen but this build has no "
            "Intel QuickSync back end; using software.");
}

}  // namespace
}  // namespace quarvix
