/*
 * Checks the writer stage that turns H.264 pictures into an MP4, along with the display-order
 * reorderer and the Annex B splitter. Writer tests generate a clip, read its pictures back as
 * Annex B, and load a MediaJob with that clip as input. They then feed the pictures into the job's
 * encoded queue while the encode StageControl stands in for the hardware encode thread.
 * WriterThread's return code, the inspected output and the reported progress show the result. The
 * stop cases set the stage control before WriterThread runs on the test thread, so they need no
 * second thread.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "engine/stages/encode.h"
#include "engine/stages/write.h"
#include "media/annex_b.h"
#include "media/encode_timing.h"
#include "media/h264_picture_parser.h"
#include "media/picture_order.h"
#include "media_job.h"
#include "platform/temporary_output.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix::test {
namespace {

// Expected frame indices in display order: Iota(3) gives {0, 1, 2}.
std::vector<int> Iota(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// Plays the hardware encode thread: runs the encode stage and queues the pictures.
uint32_t WriteThroughQueue(MediaJob& media, const std::vector<std::vector<uint8_t>>& pictures) {
  // The stage is marked running before the writer starts, as it would be while a real encoder
  // works.
  StageControl& encode = media.state->stage(kStageEncode);
  encode.SetRunning(true);
  uint32_t code = 1;
  // code is captured by reference and read only after join, so the writer's result is complete
  // when it is returned.
  std::thread writer([&] { code = WriterThread(media.job); });
  // Pictures go in only after the writer has started, so it takes them as they arrive.
  for (const auto& picture : pictures) media.state->encoded.Put(picture.data(), picture.size());
  // Finish(true) after the last Put tells the writer that the stream ended normally; the test
  // below shows that Finish(false) makes it return kStoppedBetweenFrames instead.
  encode.Finish(true);
  writer.join();
  return code;
}

TEST(WriterThread, WritesCompressedPicturesInDisplayOrderWithAudio) {
  struct Case {
    const char* name;
    ClipOptions clipOptions;
  } cases[] = {{"b_frames_mov", {}}, {"ip_only", {}}};
  // Case 0 is a MOV with B-frames, a 30000/1001 rate, audio and a rotation, so reordering, timing
  // and metadata all have to come through; case 1 keeps the defaults apart from its length.
  cases[0].clipOptions.mov = true;
  cases[0].clipOptions.fpsNum = 30000;
  cases[0].clipOptions.fpsDen = 1001;
  cases[0].clipOptions.frames = 40;
  cases[0].clipOptions.gop = 15;
  cases[0].clipOptions.bFrames = 3;
  cases[0].clipOptions.audio = true;
  cases[0].clipOptions.rotation = 270;
  cases[1].clipOptions.frames = 20;
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = dir / (std::string(c.name) + (c.clipOptions.mov ? ".mov" : ".mp4"));
    const auto output = dir / (std::string(c.name) + "-out.mp4");
    std::string error;
    ASSERT_TRUE(GenerateClip(input, c.clipOptions, &error)) << error;
    std::vector<std::vector<uint8_t>> pictures;
    ASSERT_TRUE(ReadAnnexBPictures(input, pictures, error)) << error;
    // There is one Annex B picture per frame, and the index check below relies on this count.
    ASSERT_EQ(pictures.size(), size_t(c.clipOptions.frames));
    MediaJob media;
    ASSERT_EQ(media.Load(input, output), 0);
    EXPECT_EQ(WriteThroughQueue(media, pictures), 0u);
    // Keep must succeed before the named output exists to be inspected.
    ASSERT_TRUE(media.Keep());

    MediaInfo info;
    ASSERT_TRUE(InspectMedia(output, info, true, error)) << error;
    EXPECT_EQ(info.videoCodec, "h264");
    // For case 0 this is 1001 / 30000 ≈ 0.0333667 s, so frame 39 sits near 1.3013 s and the video
    // ends near 1.3347 s.
    const double frameSeconds = 1.0 * c.clipOptions.fpsDen / c.clipOptions.fpsNum;
    // The indices read from the decoded pictures come out as 0..frames-1, so the writer stored
    // them in display order despite the B-frames.
    EXPECT_EQ(info.frameIndices, Iota(c.clipOptions.frames));
    // Presentation times one sample apart, in display order.
    ASSERT_EQ(info.frameTimes.size(), info.frameIndices.size());
    for (size_t i = 0; i < info.frameTimes.size(); ++i)
      EXPECT_NEAR(info.frameTimes[i], i * frameSeconds, 1e-6) << i;
    // The video end is frames × frameSeconds, so the last frame keeps a full frame duration.
    EXPECT_NEAR(info.videoEnd, c.clipOptions.frames * frameSeconds, 1e-6);
    EXPECT_EQ(info.rotation, c.clipOptions.rotation);
    EXPECT_EQ(info.creationTime, "2020-12-25T21:50:38.000000Z");
    if (c.clipOptions.audio) {
      EXPECT_EQ(info.audioCodec, "aac");
      // Audio may end up to 0.05 s away from the video end.
      EXPECT_NEAR(info.audioEnd, info.videoEnd, 0.05);
    } else {
      EXPECT_TRUE(info.audioCodec.empty());
    }
    ASSERT_FALSE(media.Progress().empty());
    EXPECT_FLOAT_EQ(media.Progress().back(), 100.0f);
  }
}

TEST(WriterThread, StopGives12AndLeavesTheFileUnfinished) {
  TempDir dir;
  ClipOptions clipOptions;
  clipOptions.frames = 5;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "in.mp4", clipOptions, &error)) << error;
  MediaJob media;
  ASSERT_EQ(media.Load(dir / "in.mp4", dir / "out.mp4"), 0);
  // The stop is requested before WriterThread is even called, on this same thread, with nothing
  // queued.
  StageControl& encode = media.state->stage(kStageEncode);
  encode.SetRunning(true);
  encode.RequestStop();
  EXPECT_EQ(WriterThread(media.job), kStoppedBetweenFrames);
  // The encode stage's flag belongs to the encode thread.
  EXPECT_TRUE(encode.IsRunning());
  // The output stays the temporary file it was, never given its name nor made a movie.
  ASSERT_TRUE(media.job.output);
  // The temporary output still exists under its own path, and the requested name was never
  // created.
  EXPECT_TRUE(std::filesystem::exists(media.job.output->path()));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
  MediaInfo info;
  std::string inspectError;
  // Either the file cannot be read as media at all, or it holds no video packets.
  EXPECT_FALSE(InspectMedia(media.job.output->path(), info, false, inspectError) &&
               info.videoPackets > 0)
      << "a stopped writer finished the movie";
}

TEST(WriterThread, AnEncoderThatStoppedIsNeverTakenForTheEnd) {
  TempDir dir;
  ClipOptions clipOptions;
  clipOptions.frames = 5;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "in.mp4", clipOptions, &error)) << error;
  std::vector<std::vector<uint8_t>> pictures;
  ASSERT_TRUE(ReadAnnexBPictures(dir / "in.mp4", pictures, error)) << error;
  MediaJob media;
  ASSERT_EQ(media.Load(dir / "in.mp4", dir / "out.mp4"), 0);
  StageControl& encode = media.state->stage(kStageEncode);
  encode.SetRunning(true);
  // Every picture is queued before the writer runs, so it finds a full queue and a finished stage;
  // Finish(false) must still give kStoppedBetweenFrames rather than success.
  for (const auto& picture : pictures) media.state->encoded.Put(picture.data(), picture.size());
  encode.Finish(false);
  EXPECT_EQ(WriterThread(media.job), kStoppedBetweenFrames);
}

TEST(WriterThread, NoPicturesIsAFailure) {
  TempDir dir;
  ClipOptions clipOptions;
  clipOptions.frames = 5;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "in.mp4", clipOptions, &error)) << error;
  MediaJob media;
  ASSERT_EQ(media.Load(dir / "in.mp4", dir / "out.mp4"), 0);
  // An encoder that finishes normally without queuing any picture leaves the writer nothing to
  // write, and that gives a nonzero result.
  EXPECT_NE(WriteThroughQueue(media, {}), 0u);
}

TEST(PictureOrder, PlacesPicturesInDisplayOrder) {
  // Decoding order I0 P4 B2 b1 b3 | I0 P2 B1 with a reorder depth of 2 (B-pyramid).
  struct In {
    bool idr;
    int64_t order;
  };
  // Within each IDR run the order values step by 2 per displayed picture, and the second IDR
  // restarts them at 0.
  const In pictures[] = {{true, 0},  {false, 8}, {false, 4}, {false, 2},
                         {false, 6}, {true, 0},  {false, 4}, {false, 2}};
  PictureOrder order;
  std::vector<int64_t> display;
  for (const In& p : pictures) {
    PictureInfo info;
    info.idr = p.idr;
    info.order = p.order;
    info.reorderDepth = 2;
    order.Add(info);
    while (order.Ready()) display.push_back(order.Take());
  }
  // Flush releases the pictures still held back once no more input will come.
  order.Flush();
  while (order.Ready()) display.push_back(order.Take());
  // Each value is the display index of the picture at that decode position, counted across the
  // whole stream: order 8 is fifth in its run, hence 4, and the second run's order 4 becomes 5 + 2
  // = 7.
  EXPECT_EQ(display, (std::vector<int64_t>{0, 4, 2, 1, 3, 5, 7, 6}));
}

TEST(AnnexB, SplitsOnThreeAndFourByteStartCodes) {
  // A 4-byte start code comes first, then a 3-byte one, then a 4-byte one; the third unit's
  // payload holds an escape byte 3 after two zeros.
  const uint8_t data[] = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 0, 0, 3, 1};
  const std::vector<NalUnit> units = SplitAnnexB(data, sizeof(data));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].type(), kNalSps);
  // The zero bytes before the next start code are not counted, so the unit is 3 bytes, not 5.
  EXPECT_EQ(units[0].size, 3u);
  EXPECT_EQ(units[1].type(), kNalPps);
  // The leading zero of the following 4-byte start code is likewise left out, giving 2 bytes.
  EXPECT_EQ(units[1].size, 2u);
  EXPECT_EQ(units[2].type(), kNalIdrSlice);
  // The header byte and the escape byte are removed: 0x65 0 0 3 1 becomes 0 0 1.
  EXPECT_EQ(UnescapedPayload(units[2]), (std::vector<uint8_t>{0, 0, 1}));
  // Only the first two units come back, each behind a 4-byte start code, including the one that
  // had a 3-byte code.
  EXPECT_EQ(ParameterSets(data, sizeof(data)),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3}));
  // Garbage without a start code holds no unit.
  const uint8_t noise[] = {1, 2, 3, 0, 0};
  // The two trailing zeros are too short to be a start code.
  EXPECT_TRUE(SplitAnnexB(noise, sizeof(noise)).empty());
}

}  // namespace
}  // namespace quarvix::test
