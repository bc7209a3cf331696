// The top-level scan and the movie-box walk, through the file check so that every case also
// shows the result code and message a user gets.
#include "mp4/box_parser.h"

#include <gtest/gtest.h>

#include <functional>

#include "mp4_check_fixture.h"

namespace quarvix {
namespace {

using test::Box;
using test::MovieParams;

// The path of the sample table inside the single video track of the default movie.
constexpr const char* kStbl = "moov/trak/mdia/minf/stbl";

// As FillsHeadersAndTables shows, the default parses to 30 frames of delta 1001 in three chunks of
// 10, with sync samples 0 and 15; edit adjusts the parameters before the movie is built.
Box Movie(const std::function<void(MovieParams&)>& edit = {}) {
  MovieParams params;
  if (edit) edit(params);
  return test::MinimalMovie(params);
}

// Swaps one child of the sample table by type and keeps every other box of the default movie.
Box WithStbl(std::string_view type, const Box& replacement) {
  Box file = Movie();
  file.Child(kStbl).Replace(type, replacement);
  return file;
}

Box WithMatrix(const test::Matrix& matrix) {
  return Movie([&](MovieParams& s) { s.matrix = matrix; });
}

Box WithAvc(const std::function<void(test::AvcConfig&)>& edit) {
  return Movie([&](MovieParams& s) { edit(s.avc); });
}

class TopLevelScan : public Mp4Check {};
class MovieBoxWalk : public Mp4Check {};

// Every accepted shape still yields the default 30 frames, so the scan found the same movie each
// time.
TEST_F(TopLevelScan, ShapesOfRealFilesAreAccepted) {
  const struct {
    const char* what;
    std::function<Box()> make;
  } cases[] = {
      {"ftyp, 64-bit mdat, moov", [] { return Movie([](MovieParams& s) { s.largeMdat = true; }); }},
      {"moov before mdat", [] { return Movie([](MovieParams& s) { s.moovFirst = true; }); }},
      {"unknown box after ftyp, moov and mdat", [] { return Movie().Add(Box("zzzz").U32(1)); }},
      {"QuickTime without ftyp",
       [] {
         Box file = Movie();
         file.Remove("ftyp");
         file.InsertBefore("mdat", Box("wide"));
         return file;
       }},
      {"final mdat of size 0 runs to the end",
       [] {
         Box file = Movie([](MovieParams& s) { s.moovFirst = true; });
         // Size 0 on the last box means it reaches the end of the file; moovFirst makes mdat that
         // last box.
         file.Child("mdat").SizeField(0);
         return file;
       }},
      {"skipped boxes in the 64-bit size form",
       [] {
         Box file = Movie();
         // LargeSize switches each box to the 64-bit size form, and the scan must skip each box by
         // that size.
         file.InsertBefore("mdat", Box("free").Zeros(20).LargeSize());
         file.InsertBefore("mdat", Box("pnot").U32(0).LargeSize());
         return file;
       }},
      {"last box of size 0", [] { return Movie().Add(Box("free").Zeros(9).SizeField(0)); }},
      {"a tail too short for a box header", [] { return Movie().Add(Box().Zeros(5)); }},
      {"QuickTime extras before mdat",
       [] {
         Box file = Movie();
         for (const char* type : {"junk", "PICT", "pdin", "uuid", "skip", "wide", "meta"}) {
           // Each extra is 3 zero bytes behind its header; none of these types stops the scan,
           // unlike an unknown type before mdat in the failure test.
           file.InsertBefore("mdat", Box(type).Zeros(3));
         }
         return file;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check(c.make()), kCheckOk) << message;
    EXPECT_EQ(mp4.FrameCount(), 30u);
  }
}

// Each case expects a result code; when text is set, the message names that text in the File check
// form, otherwise it is the plain not-MPEG4 line.
TEST_F(TopLevelScan, FailuresAndTheirTexts) {
  const struct {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    CheckMode mode;
    int result;
    const char* text;  // the error text of a result 2
  } cases[] = {
      {"unknown box before mdat",
       [] { return Movie().InsertBefore("mdat", Box("abcd").U32(0)).Serialize(); }, kParseOnly,
       kCheckNotMp4, nullptr},
      {"no movie box", [] { return Movie().Remove("moov").Serialize(); }, kParseOnly, kCheckNotMp4,
       nullptr},
      {"empty file", [] { return std::vector<uint8_t>(); }, kParseOnly, kCheckNotMp4, nullptr},
      {"text file",
       [] {
         const std::string text = "hello, this is not a video at all\n";
         return std::vector<uint8_t>(text.begin(), text.end());
       },
       kParseOnly, kCheckNotMp4, nullptr},
      {"size field 4",
       [] { return Movie().InsertBefore("mdat", Box("free").SizeField(4)).Serialize(); },
       kParseOnly, kCheckScanError, "box size too small"},
      {"64-bit size below 16",
       [] { return Movie().InsertBefore("mdat", Box("free").Zeros(8).LargeSize(15)).Serialize(); },
       kParseOnly, kCheckScanError, "box size too small"},
      {"truncated moov",
       [] {
         auto bytes = Movie().Serialize();
         // Cutting 10 bytes from the end leaves moov shorter than its size field claims.
         bytes.resize(bytes.size() - 10);
         return bytes;
       },
       kParseOnly, kCheckScanError, "moovBuffer size"},
      {"moov beyond the 256 MiB cap",
       [] {
         Box file = Movie();
         // 0x10000009 is nine bytes over 0x10000000, the 256 MiB that the case name gives as the
         // cap.
         file.Child("moov").SizeField(0x10000009);
         return file.Serialize();
       },
       kParseOnly, kCheckScanError, "moovBuffer"},
      {"ftyp beyond its cap",
       [] {
         Box f = Movie();
         f.Child("ftyp").SizeField(0x00100009);
         return f.Serialize();
       },
       kJobLoad, kCheckScanError, "ftypBuffer"},
      {"ftyp past the end of the file",
       [] {
         Box f = Movie();
         f.Child("ftyp").SizeField(100000);
         return f.Serialize();
       },
       kJobLoad, kCheckScanError, "ftypBuffer size"},
      // Only a job copies the file-type box; a plain check skips it, past the end of the file.
      {"ftyp past the end, parse only",
       [] {
         Box f = Movie();
         // Skipping by that size passes the rest of the file, so no movie box is found and the
         // result equals the no-movie-box case.
         f.Child("ftyp").SizeField(100000);
         return f.Serialize();
       },
       kParseOnly, kCheckNotMp4, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Check(c.make(), c.mode), c.result) << message;
    if (c.text) {
      EXPECT_EQ(message,
                std::string("File check: <") + c.text + "> in file <" + path.string() + ">\n");
    } else {
      EXPECT_EQ(message, "<" + path.string() + "> is not MPEG4 format video file\n");
    }
  }
}

// Every case damages one box inside moov; the walk refuses with kCheckMoovError, and the message
// names the text listed for that case.
TEST_F(MovieBoxWalk, BadBoxesAreNamed) {
  const struct {
    const char* text;
    std::function<Box()> make;
  } cases[] = {
      {"box size too small",
       [] {
         Box f = Movie();
         // A size of 4 is smaller than a box header.
         f.Child("moov").InsertBefore("trak", Box("free").SizeField(4));
         return f;
       }},
      {"mvhd",
       [] {
         Box f = Movie();
         // A version 1 mvhd cut off after the creation time.
         f.Child("moov").Replace("mvhd", Box("mvhd").U8(1).U24(0).U64(3600000000u).U32(0));
         return f;
       }},
      {"tkhd",
       [] {  // a track header before any track
         Box f = Movie();
         f.Child("moov").InsertBefore("trak", test::Tkhd(1, 320, 240));
         return f;
       }},
      {"tkhd1",
       [] {
         // Each of the three matrices changes the identity in one place: a doubled first entry, a
         // nonzero third entry, or a last entry of 0x00010000 instead of 0x40000000.
         return WithMatrix({0x00020000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000});
       }},
      {"tkhd2",
       [] {
         return WithMatrix({0x00010000, 0, 1, 0, 0x00010000, 0, 0, 0, 0x40000000});
       }},
      {"tkhd3",
       [] {
         return WithMatrix({0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x00010000});
       }},
      {"mdhd",
       [] {
         Box f = Movie();
         // Four extra bytes after an otherwise valid media header.
         f.Child("moov/trak/mdia").Replace("mdhd", test::Mdhd(30000, 30030).Zeros(4));
         return f;
       }},
      {"hdlr",
       [] {
         Box f = Movie();
         // A handler box that ends after the component type.
         f.Child("moov/trak/mdia").Replace("hdlr", Box("hdlr").U32(0).Chars("mhlr"));
         return f;
       }},
      {"vmhd",
       [] {
         Box f = Movie();
         f.Child("moov/trak/mdia/minf").Replace("vmhd", test::Vmhd().Zeros(4));
         return f;
       }},
      {"stsd",
       [] {
         Box entry = test::VisualEntry("avc1", 320, 240, {test::AvcC()});
         // A second sample description is refused.
         return WithStbl("stsd", test::Stsd({entry, entry}));
       }},
      {"avc1", [] { return WithStbl("stsd", test::Stsd({Box("avc1").Zeros(30)})); }},
      {"avcc",
       [] {
         Box avcc("avcC");
         avcc.Bytes({1, 100, 0, 30, 0xFF, 0xE1, 0x00, 0x08, 0x67});  // SPS cut short
         return WithStbl("stsd", test::Stsd({test::VisualEntry("avc1", 320, 240, {avcc})}));
       }},
      {"avcc1", [] { return WithAvc([](test::AvcConfig& a) { a.lengthSizeByte = 0x03; }); }},
      {"avcc2", [] { return WithAvc([](test::AvcConfig& a) { a.spsCountByte = 0x00; }); }},
      {"avcc3", [] { return WithAvc([](test::AvcConfig& a) { a.sps.push_back(a.sps[0]); }); }},
      {"avcc3", [] { return WithAvc([](test::AvcConfig& a) { a.sps.clear(); }); }},
      {"avcc4",
       [] {
         // A 300-byte SPS is refused.
         return WithAvc([](test::AvcConfig& a) { a.sps[0] = std::vector<uint8_t>(300, 0x67); });
       }},
      {"avcc6",
       [] {
         // A second PPS of 256 bytes is refused, while a two-byte second PPS passes in
         // AvcConfigurationVariants.
         return WithAvc([](test::AvcConfig& a) { a.pps.push_back(std::vector<uint8_t>(256)); });
       }},
      {"stts", [] { return WithStbl("stts", Box("stts").U32(0).U32(1000).U32(30).U32(1001)); }},
      {"ctts",
       [] {
         Box f = Movie();
         // A ctts whose entry count says 5 but which holds one entry.
         f.Child(kStbl).InsertBefore("stsc", Box("ctts").U32(0).U32(5).U32(30).U32(0));
         return f;
       }},
      {"stsc",
       [] {
         // A first-chunk number of 0 is refused.
         return WithStbl("stsc", test::Stsc({{0, 10, 1}}));
       }},
      {"stsz", [] { return WithStbl("stsz", Box("stsz").U32(0).U32(0).U32(1000000)); }},
      {"stsz", [] { return WithStbl("stsz", test::StszConstant(1000, 0xFFFFFFFF)); }},
      {"stss",
       [] {
         // A sync sample number of 0 is refused.
         return WithStbl("stss", test::Stss({0, 16}));
       }},
      {"stco", [] { return WithStbl("stco", Box("stco").U32(0).U32(2).U32(0)); }},
      {"co64", [] { return WithStbl("stco", Box("co64").U32(0).U32(1).U32(0)); }},
      {"stts",
       [] {  // a leaf that claims more than the movie box holds
         Box f = Movie();
         f.Child("moov").Add(test::Stts({{1, 1}}).SizeField(1000));
         return f;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Check(c.make()), kCheckMoovError) << message;
    EXPECT_EQ(message,
              std::string("Parsing moov: <") + c.text + "> in file <" + path.string() + ">\n");
  }
}

TEST_F(MovieBoxWalk, FragmentedMoviesAreRefusedWithTheirReason) {
  // mvex marks the movie as fragmented; the check adds a second line after the usual one.
  Box file = Movie([](MovieParams&) {});
  file.Child("moov").Add(Box("mvex"));
  ASSERT_EQ(Check(file), kCheckNotMp4);
  EXPECT_EQ(message, "<" + path.string() + "> is not MPEG4 format video file\nmp4: " +
                         path.string() + " is a fragmented MP4, which cannot be stamped.\n");
}

TEST_F(MovieBoxWalk, HevcEntriesAreRefusedAfterTheWholeWalk) {
  // All four entry types give kCheckHevc, with the HEVC line after the usual one.
  for (const char* entry : {"hvc1", "hev1", "dvh1", "dvhe"}) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(Check(Movie([&](MovieParams& s) { s.sampleEntry = entry; })), kCheckHevc);
    EXPECT_EQ(message, "<" + path.string() + "> is not MPEG4 format video file\nmp4: " +
                           path.string() + " uses HEVC (H.265) video, which cannot be stamped.\n");
    ASSERT_EQ(mp4.tracks.size(), 1u);
    EXPECT_EQ(mp4.tracks[0].sampleCount, 30u) << "boxes after the entry are still parsed";
    EXPECT_EQ(mp4.tracks[0].chunkOffsets.size(), 3u);
  }
}

TEST_F(MovieBoxWalk, AvcConfigurationVariants) {
  // Four trailing bytes (the high-profile extension) are skipped.
  ASSERT_EQ(Check(WithAvc([](test::AvcConfig& a) {
              a.extension = {0xFD, 0xF8, 0xF8, 0x00};
            })),
            kCheckOk)
      << message;
  const Mp4Track& track = *mp4.VideoTrack();
  // The default record reads as 4-byte NAL lengths, version 1, one SPS and one PPS, profile 100
  // and level 30.
  EXPECT_EQ(track.nalLengthSize, 4);
  EXPECT_EQ(track.configurationVersion, 1);
  ASSERT_EQ(track.sps.size(), 1u);
  EXPECT_EQ(track.sps[0], test::AvcConfig().sps[0]);
  ASSERT_EQ(track.pps.size(), 1u);
  EXPECT_EQ(mp4.profile, 100);
  EXPECT_EQ(mp4.level, 30);

  // Two PPS and 2-byte NAL lengths.
  ASSERT_EQ(Check(WithAvc([](test::AvcConfig& a) {
              // 0xFD has low bits 01, so the NAL length size is 2.
              a.lengthSizeByte = 0xFD;
              a.pps.push_back({0x68, 0x01});
            })),
            kCheckOk);
  EXPECT_EQ(mp4.VideoTrack()->nalLengthSize, 2);
  EXPECT_EQ(mp4.VideoTrack()->pps.size(), 2u);

  // avc3 keeps its parameter sets in the stream, so its record may list none.
  ASSERT_EQ(Check(Movie([](MovieParams& s) {
              // avc3 with an empty record is accepted, and the profile still comes from the
              // record.
              s.sampleEntry = "avc3";
              s.avc.sps.clear();
              s.avc.pps.clear();
              s.avc.profile = 77;
            })),
            kCheckOk)
      << message;
  EXPECT_EQ(mp4.profile, 77);
  EXPECT_TRUE(mp4.VideoTrack()->sps.empty());

  // A depth other than 24 lacks the 0x18 0xFF 0xFF marker: the standard layout is used.
  Box entry("avc1");
  // A visual sample entry written field by field, with depth 0x0020 and a 0xFFFF table id; the
  // avcC after it must still be found, giving profile 77 and level 41.
  entry.Zeros(6).U16(1).Zeros(16).U16(320).U16(240).U32(0x00480000).U32(0x00480000);
  entry.U32(0).U16(1).Zeros(32).U16(0x0020).U16(0xFFFF);
  test::AvcConfig main;
  main.profile = 77;
  main.level = 41;
  entry.Add(test::AvcC(main));
  ASSERT_EQ(Check(WithStbl("stsd", test::Stsd({entry}))), kCheckOk) << message;
  EXPECT_EQ(mp4.profile, 77);
  EXPECT_EQ(mp4.level, 41);
}

TEST_F(MovieBoxWalk, FillsHeadersAndTables) {
  Box file = Movie();
  // A zero word between boxes is filler.
  file.Child("moov").InsertBefore("trak", Box().Zeros(4));
  // A media header whose duration needs more than 32 bits.
  file.Child("moov/trak/mdia").Replace("mdhd", test::Mdhd(30000, 0x100001234ull, 1));
  file.Child("moov/trak").Replace("tkhd", test::Tkhd(1, 320, 240, test::kIdentityMatrix, 1));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  EXPECT_TRUE(mp4.hasMovieHeader);
  EXPECT_EQ(mp4.creationTime, 3600000000u);
  EXPECT_EQ(mp4.timescale, 1000u);
  EXPECT_EQ(mp4.duration, 1001u);
  const Mp4Track& t = *mp4.VideoTrack();
  EXPECT_EQ(t.trackId, 1u);
  EXPECT_EQ(t.width, 320u);
  EXPECT_EQ(t.height, 240u);
  EXPECT_EQ(t.mediaTimescale, 30000u);
  EXPECT_EQ(t.duration, 0x100001234u) << "version 1 holds 64 bits";
  // The default handler carries a component type of 0.
  EXPECT_EQ(t.componentType, 0u);
  EXPECT_EQ(t.sttsCounts, std::vector<uint32_t>{30});
  EXPECT_EQ(t.sttsDeltas, std::vector<uint32_t>{1001});
  EXPECT_EQ(t.stscFirstChunk, std::vector<uint32_t>{0});
  EXPECT_EQ(t.stscSamplesPerChunk, std::vector<uint32_t>{10});
  EXPECT_EQ(t.syncSamples, (std::vector<uint32_t>{0, 15}));
  EXPECT_EQ(t.sampleCount, 30u);
  EXPECT_EQ(t.sampleSizes.size(), 30u);
  // Sample 8's size matches the size the fixture gave it.
  EXPECT_EQ(t.SampleSize(8), test::SampleSize(8));
  EXPECT_EQ(t.chunkOffsets.size(), 3u);
  EXPECT_TRUE(t.identity);
}

TEST_F(MovieBoxWalk, CameraAndQuickTimeLayouts) {
  // What cameras and QuickTime add around the video: timecode and telemetry tracks with their
  // own headers, PCM sound, edit lists, B-frame offsets, user data and metadata.
  Box file = Movie();
  file.Child("ftyp") = test::Ftyp("qt  ", {"qt  "});
  Box& moov = file.Child("moov");
  Box& trak = moov.Child("trak");
  trak.InsertBefore("mdia",
                    Box("edts").Add(Box("elst").U32(0).U32(1).U32(1001).U32(0).U32(0x10000)));
  trak.Child("mdia").Replace("hdlr", test::Hdlr("mhlr", "vide", "Video"));
  // A data handler inside minf must not replace the track's component type, as the check on
  // tracks[0] below shows.
  trak.Child("mdia/minf").InsertBefore("dinf", test::Hdlr("dhlr", "alis", ""));
  // A ctts of 30 samples with an offset of 2002.
  trak.Child("mdia/minf/stbl").InsertBefore("stsc", test::Ctts({{30, 2002}}));
  moov.Add(test::SoundTrak(2, "sowt"));
  moov.Add(test::TimecodeTrak(3));
  Box telemetry = test::TimecodeTrak(4);
  // The telemetry track with a gpmd entry is kept in tracks but is chosen as neither the video nor
  // the sound track here.
  telemetry.Child("mdia").Replace("hdlr", test::Hdlr("mhlr", "meta", "GoPro MET"));
  telemetry.Child("mdia/minf/stbl").Replace("stsd", test::Stsd({Box("gpmd").Zeros(8)}));
  moov.Add(telemetry);
  moov.Add(Box("udta").Add(Box("meta").U32(0).Add(test::Hdlr("", "mdir"))));
  moov.Add(Box("meta").U32(0).Add(test::Hdlr("", "mdta")));

  ASSERT_EQ(Check(file), kCheckOk) << message;
  // Four tracks in file order: video, sound, timecode and telemetry.
  ASSERT_EQ(mp4.tracks.size(), 4u);
  EXPECT_EQ(mp4.VideoTrack(), &mp4.tracks[0]);
  EXPECT_EQ(mp4.SoundTrack(), &mp4.tracks[1]);
  EXPECT_EQ(mp4.tracks[0].componentType, 0x6D686C72u) << "'mhlr', not the data handler";
  EXPECT_EQ(mp4.tracks[2].handlerType, 0x746D6364u);  // 'tmcd'
  EXPECT_EQ(mp4.FrameCount(), 30u);
  EXPECT_EQ(mp4.profile, 100);
}

// Movie headers of both versions: version 1 holds any recording after 2040, up to 9999.
TEST_F(MovieBoxWalk, MovieHeaderOfEitherVersionGivesTheStartTime) {
  constexpr uint64_t kFrom1904 = 2082844800;
  const struct {
    int version;
    uint64_t creation;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {0, 3600000000u, 2018, 1, 28, 16, 0, 0},
      {1, 3600000000u, 2018, 1, 28, 16, 0, 0},
      {1, 2540203200u + kFrom1904, 2050, 6, 30, 12, 0, 0},
      {1, 253402300799u + kFrom1904, 9999, 12, 31, 23, 59, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creation);
    Box file = Movie();
    // With version 0, the 64-bit duration is expected to read 0, the low 32 bits of 0x100000000.
    file.Child("moov").Replace("mvhd", test::Mvhd(c.creation, 600, 0x100000000ull, c.version));
    ASSERT_EQ(Check(file), kCheckOk) << message;
    EXPECT_EQ(mp4.creationTime, c.creation);
    EXPECT_EQ(mp4.duration, c.version == 1 ? 0x100000000ull : 0u);
    EXPECT_EQ(mp4.timescale, 600u);
    // The creation time is also turned into calendar fields, which are checked against each row.
    const TimeCode& t = mp4.startTime;
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
              std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}));
  }
}

// One video track for everything: the first enabled H.264 one, whatever follows it.
TEST_F(MovieBoxWalk, TheFirstEnabledH264TrackIsTheVideo) {
  struct Track {
    const char* entry;
    bool enabled;
  };
  const struct {
    std::vector<Track> tracks;
    size_t chosen;
  } cases[] = {
      {{{"avc1", true}, {"avc1", true}}, 0},  {{{"mp4v", true}, {"avc1", true}}, 1},
      {{{"avc1", false}, {"avc3", true}}, 1}, {{{"avc1", false}, {"avc1", false}}, 0},
      {{{"mp4v", true}, {"avc1", false}}, 1},
  };
  // Together the cases show the rule: the first enabled H.264 track wins, an enabled track of
  // another format never does, and with no enabled H.264 track the first H.264 one is taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    Box file = Movie();
    // The default track serves as the template for every track of a case.
    const Box first = file.Child("moov/trak");
    file.Child("moov").Remove("trak");
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      // Each track has a frame count of its own, so the index shows which one is timed.
      const uint32_t frames = 10 + 5 * static_cast<uint32_t>(i);
      Box trak = first;
      // Flags 3 keep the enabled bit, and flags 2 clear it.
      trak.Replace("tkhd", test::Tkhd(static_cast<uint32_t>(i + 1), 320, 240, test::kIdentityMatrix,
                                      0, c.tracks[i].enabled ? 3 : 2));
      Box& stbl = trak.Child("mdia/minf/stbl");
      stbl.Replace("stsd",
                   test::Stsd({test::VisualEntry(c.tracks[i].entry, 320, 240, {test::AvcC()})}));
      stbl.Replace("stsz", test::Stsz(std::vector<uint32_t>(frames, 16)));
      stbl.Replace("stts", test::Stts({{frames, 1001}}));
      file.Child("moov").Add(trak);
    }
    ASSERT_EQ(Check(file), kCheckOk) << message;
    EXPECT_EQ(mp4.VideoTrack(), &mp4.tracks[c.chosen]);
    // VideoTrackId is the 1-based track id set above.
    EXPECT_EQ(mp4.VideoTrackId(), c.chosen + 1);
    EXPECT_EQ(mp4.FrameCount(), 10 + 5 * c.chosen);
    // The note counts both visual tracks, the mp4v one included, and names the chosen track.
    EXPECT_EQ(VideoTrackNote(mp4, path), "mp4: " + path.string() + " has 2 video tracks; track " +
                                             std::to_string(c.chosen + 1) +
                                             " is stamped and the others are left out.");
  }
  ASSERT_EQ(Check(Movie()), kCheckOk);
  // A single video track gives no note.
  EXPECT_EQ(VideoTrackNote(mp4, path), "");
}

}  // namespace
}  // namespace quarvix
