// Writes the fuzzer's seed corpus: small box-builder files that reach every box the walk parses,
// and a few tiny real clips from the clip generator.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/box_builder.h"
#include "support/clip_generator.h"

namespace {

using quarvix::test::Box;
using quarvix::test::MovieParams;

// Reshapes the minimal movie into a QuickTime layout. It sets the qt brand, adds a wide box before
// mdat, an edit list, mhlr and dhlr handlers and a composition-offset table, and appends a sound
// track and a timecode track.
Box QuickTimeLayout() {
  Box file = quarvix::test::MinimalMovie(MovieParams{.frames = 12, .samplesPerChunk = 5});
  file.Child("ftyp") = quarvix::test::Ftyp("qt  ", {"qt  "});
  file.InsertBefore("mdat", Box("wide"));
  Box& moov = file.Child("moov");
  Box& trak = moov.Child("trak");
  trak.InsertBefore("mdia", Box("edts").Add(Box("elst").U32(0).U32(1).U32(1001).U32(0).U32(1)));
  trak.Child("mdia").Replace("hdlr", quarvix::test::Hdlr("mhlr", "vide", "Video"));
  // The data handler goes inside minf ahead of dinf, so the walk meets two hdlr boxes at different
  // depths.
  trak.Child("mdia/minf").InsertBefore("dinf", quarvix::test::Hdlr("dhlr", "alis", ""));
  trak.Child("mdia/minf/stbl").InsertBefore("stsc", quarvix::test::Ctts({{12, 2002}}));
  moov.Add(quarvix::test::SoundTrak(2, "sowt"));
  moov.Add(quarvix::test::TimecodeTrak(3));
  return file;
}

}  // namespace

// Exits with 2 on bad usage and 1 on a failed write, so a caller can tell the two apart.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int failures = 0;
  // Each failure is counted instead of stopping the run, so every seed is still attempted.
  auto write = [&](const std::string& name, const Box& box) {
    if (!quarvix::test::WriteFile(dir / name, box)) ++failures;
  };

  write("minimal.mp4",
        quarvix::test::MinimalMovie(MovieParams{.frames = 12, .samplesPerChunk = 5}));
  // Puts moov ahead of mdat, uses a large mdat, 64-bit chunk offsets and a rotation matrix in one
  // file.
  write("moov_first_co64.mp4",
        quarvix::test::MinimalMovie(MovieParams{.frames = 9,
                                                .matrix = quarvix::test::kRotate90Matrix,
                                                .samplesPerChunk = 4,
                                                .moovFirst = true,
                                                .largeMdat = true,
                                                .co64 = true}));
  // An empty sync-sample list together with an audio track.
  write("audio_no_stss.mp4",
        quarvix::test::MinimalMovie(MovieParams{.frames = 8, .syncSamples = {}, .audio = true}));
  write("hvc1.mp4", quarvix::test::MinimalMovie(MovieParams{.frames = 4, .sampleEntry = "hvc1"}));
  // Adds a second PPS and extension bytes to the avc3 configuration.
  MovieParams twoPps{.frames = 6, .sampleEntry = "avc3"};
  twoPps.avc.pps.push_back({0x68, 0xCE, 0x38, 0x80});
  twoPps.avc.extension = {0xFD, 0xF8, 0xF8, 0x00};
  write("avc3_two_pps.mp4", quarvix::test::MinimalMovie(twoPps));
  write("quicktime.mov", QuickTimeLayout());
  // Swaps in a different media header, a constant sample size and a sample-to-chunk table of three
  // runs.
  Box tables = quarvix::test::MinimalMovie(MovieParams{.frames = 10, .samplesPerChunk = 3});
  tables.Child("moov/trak/mdia").Replace("mdhd", quarvix::test::Mdhd(30000, 10010, 1));
  Box& stbl = tables.Child("moov/trak/mdia/minf/stbl");
  stbl.Replace("stsz", quarvix::test::StszConstant(24, 10));
  stbl.Replace("stsc", quarvix::test::Stsc({{1, 3, 1}, {3, 2, 1}, {4, 1, 1}}));
  write("mdhd_v1_constant_stsz.mp4", tables);

  // Real encoded clips from the generator. A clip that fails is reported with its error and
  // counted, and the rest are still made.
  const struct {
    const char* name;
    quarvix::test::ClipOptions params;
  } clips[] = {
      {"clip.mp4", {.width = 64, .height = 48, .frames = 6, .gop = 3}},
      {"clip_audio_bframes.mp4",
       {.width = 64, .height = 48, .frames = 8, .gop = 4, .bFrames = 2, .audio = true}},
      {"clip_rotated.mov", {.width = 64, .height = 48, .frames = 4, .rotation = 90, .mov = true}},
  };
  for (const auto& clip : clips) {
    std::string error;
    if (!quarvix::test::GenerateClip(dir / clip.name, clip.params, &error)) {
      std::fprintf(stderr, "%s: %s\n", clip.name, error.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
