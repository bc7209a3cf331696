// A movie's own tags in the layouts phones and cameras write: position, maker, capture date.
#include "mp4/movie_tags.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mp4/header_clock.h"
#include "mp4_check_fixture.h"

namespace quarvix {
namespace {

using test::Box;

// Every accepted text must give latitude and longitude within 1e-9 of the table. Altitude and a
// CRS suffix are read past, and a missing final slash is accepted. Degree-minute and
// degree-minute-second fields are converted, e.g. +3541.37 is 35 + 41.37 / 60 = 35.68950 degrees.
// The last entry's escaped zero ends the C string, so the parser sees the first text again.
TEST(Iso6709, PositionsAsPhonesWriteThem) {
  const struct {
    const char* text;
    double latitude, longitude;
  } read[] = {
      {"+35.6895+139.6917/", 35.6895, 139.6917},
      {"+35.6895+139.6917", 35.6895, 139.6917},
      {"+35.6895+139.6917+012.345/", 35.6895, 139.6917},
      {"-33.8688+151.2093-004.000/", -33.8688, 151.2093},
      {"+48.8577+002.2950+035.000CRSWGS_84/", 48.8577, 2.2950},
      {"+40.7128-074.0060CRSWGS_84/", 40.7128, -74.0060},
      {"+3541.37+13941.502/", 35 + 41.37 / 60, 139 + 41.502 / 60},
      {"-334112.5+1511233.5/", -(33 + 41 / 60.0 + 12.5 / 3600), 151 + 12 / 60.0 + 33.5 / 3600},
      {"+90+180/", 90, 180},
      {"+35.6895+139.6917/\0", 35.6895, 139.6917},
  };
  for (const auto& c : read) {
    SCOPED_TRACE(c.text);
    GpsPosition position;
    ASSERT_TRUE(ParseIso6709(c.text, position));
    EXPECT_NEAR(position.latitude, c.latitude, 1e-9);
    EXPECT_NEAR(position.longitude, c.longitude, 1e-9);
  }
  // Each text here must be refused: empty or a lone slash, no sign, one coordinate only, a space,
  // latitude 91, longitude 180.5, sixty minutes or sixty seconds, too few integer digits (one for
  // latitude, two for longitude), a dot with no digits after it, a sign with no number, a space in
  // the CRS name, or text after the slash.
  for (const char* text :
       {"", "/", "35.6895+139.6917/", "+35.6895/", "+35.6895 +139.6917/", "+91.0+010.0/",
        "+45.0+180.5/", "+4560.0+01000.0/", "+453060+0100000/", "+4.5+010.0/", "+45.0+10.0/",
        "+45.+010.0/", "+45.0+010.0+/", "+45.0+010.0CRS WGS/", "+45.0+010.0/x",
        // Cameras without a fix write zeros.
        "+00.0000+000.0000/", "+0000.00+00000.00+000.000/"}) {
    GpsPosition position;
    EXPECT_FALSE(ParseIso6709(text, position)) << text;
  }
}

// A QuickTime user-data text atom: length, language, text.
Box TextAtom(const std::string& type, const std::string& text) {
  Box box(type);
  // The length field counts only the text, so the atom reads back exactly its own text.
  // static_cast cuts lengths above 65535, but the longest text built here, 5018 bytes, stays below
  // that.
  box.U16(static_cast<uint16_t>(text.size())).U16(0x15C7).Chars(text);
  return box;
}

// An iTunes-style item list entry as FFmpeg writes it without use_metadata_tags.
Box Item(const std::string& type, const std::string& text) {
  // The data box's first word, 1, is the item-list type for UTF-8 text, and the second is the
  // locale. The damaged-tags test writes 0 as the type to make the same text binary.
  return Box(type).Add(Box("data").U32(1).U32(0).Chars(text));
}

// The position atom's type, shared by the text atoms, the item lists and the damaged-tag cases so
// they all name the same four bytes.
const std::string kXyz = "\xA9xyz";

class MovieTagsInTheFile : public Mp4Check {
 protected:
  // Each case starts from a fresh minimal movie, so edits never pile up, and gets back a copy of
  // the tags that the check read. The two expectations make a layout that breaks the parse or
  // loses any of the 30 frames fail the case, not just its tags.
  MovieTags Read(const std::function<void(Box& moov)>& edit) {
    Box file = test::MinimalMovie();
    // Child returns a reference into file, so the edit changes the tree that Check serializes.
    edit(file.Child("moov"));
    EXPECT_EQ(Check(file), kCheckOk) << message;
    EXPECT_EQ(mp4.FrameCount(), 30u);
    return mp4.tags;
  }
};

// Each case writes one tag layout and checks whether a position was found, its latitude, the make
// text, and the maker name and UTC flag that IdentifyHeaderMaker derives. Several layouts leave
// make empty yet still name a maker, so the maker also rests on keys, boxes and handler fields.
TEST_F(MovieTagsInTheFile, TheLayoutsOfPhonesAndCameras) {
  const struct {
    const char* what;
    std::function<void(Box&)> edit;
    // 0 can mean no position because the parser refuses all-zero positions, as the last rejected
    // texts above show.
    double latitude;  // 0: no position
    std::string make;
    std::string maker;  // IdentifyHeaderMaker's name
    bool utc;
  } cases[] = {
      {"iPhone: keys in the movie's meta, handler vendor appl",
       [](Box& m) {
         // Keys in a meta box directly under moov: the location key gives the position, altitude
         // and all, and the make key fills make.
         m.Add(test::MetaKeys({{"com.apple.quicktime.location.ISO6709", "+35.6895+139.6917+040.0/"},
                               {"com.apple.quicktime.make", "Apple"},
                               {"com.apple.quicktime.model", "iPhone 12"}}));
       },
       35.6895, "Apple", "an Apple device", true},
      {"Android: com.android.version key, udta (c)xyz",
       [](Box& m) {
         m.Add(test::MetaKeys({{"com.android.version", "13"}}));
         // The position comes from a udta text atom and the maker from the version key; make stays
         // empty because no make key is written.
         m.Add(Box("udta").Add(TextAtom(kXyz, "+35.6895+139.6917/")));
       },
       35.6895, "", "an Android phone", true},
      {"Android keys in a full-box meta inside udta (FFmpeg's use_metadata_tags)",
       [](Box& m) {
         // The same version and location keys, nested in udta instead of placed under moov, must
         // still give the position and the maker.
         m.Add(Box("udta").Add(
             test::MetaKeys({{"com.android.version", "12"},
                             {"com.apple.quicktime.location.ISO6709", "-33.8688+151.2093/"}},
                            true)));
       },
       -33.8688, "", "an Android phone", true},
      {"Samsung: its smta box and (c)xyz in udta",
       [](Box& m) {
         // The smta box holds only a zero word; its presence alone is what the expected maker
         // rests on.
         m.Add(Box("udta").Add(Box("smta").U32(0)).Add(TextAtom(kXyz, "+37.5665+126.9780/")));
       },
       37.5665, "", "a Samsung phone", true},
      {"an item list of (c)mak and (c)xyz under udta/meta",
       [](Box& m) {
         // This meta starts with a 32-bit version-and-flags word before its mdir handler; its item
         // list supplies make and the position.
         m.Add(Box("udta").Add(Box("meta")
                                   .U32(0)
                                   .Add(test::Hdlr("", "mdir"))
                                   .Add(Box("ilst")
                                            .Add(Item("\xA9mak", "Google"))
                                            .Add(Item(kXyz, "+40.7128-074.0060/")))));
       },
       40.7128, "Google", "a Google phone", true},
      {"FFmpeg's MP4: 3GPP's location box",
       [](Box& m) {
         // Longitude, latitude, altitude in 16.16 fixed point after the name and the role.
         m.Add(Box("udta").Add(Box("loci")
                                   .U32(0)
                                   .U16(0x15C7)
                                   .Chars("home")
                                   .U8(0)
                                   .U8(0)
                                   .U32(uint32_t(int32_t(-74.0060 * 65536)))
                                   .U32(uint32_t(int32_t(40.7128 * 65536)))
                                   .U32(0)));
       },
       int32_t(40.7128 * 65536) / 65536.0, "", "", false},
      {"the handler vendor alone",
       [](Box& m) {
         // Only the handler changes, so there is no position and no make: the maker and its UTC
         // flag rest on the vendor field alone.
         Box& hdlr = m.Child("trak/mdia/hdlr");
         // Fields in order: version-and-flags word, component type, subtype, vendor, two more
         // words, and a one-byte empty name.
         hdlr = Box("hdlr").U32(0).Chars("mhlr").Chars("vide").Chars("appl").U32(0).U32(0).U8(0);
       },
       0, "", "an Apple device", true},
      {"Android's recorder without keys: its handler names and (c)xyz",
       [](Box& m) {
         // The handler name VideoHandle marks the recorder. The next case shows that VideoHandler
         // marks nothing, so a longer name that only starts the same does not count.
         m.Child("trak/mdia/hdlr") = test::Hdlr("", "vide", "VideoHandle");
         m.Add(Box("udta").Add(TextAtom(kXyz, "+52.5200+013.4050/")));
       },
       52.52, "", "an Android phone", true},
      {"FFmpeg's handler name is not Android's",
       [](Box& m) { m.Child("trak/mdia/hdlr") = test::Hdlr("", "vide", "VideoHandler"); }, 0, "",
       "", false},
      {"GoPro: its make in udta, local time",
       [](Box& m) { m.Add(Box("udta").Add(TextAtom("\xA9mak", "GoPro")).Add(Box("FIRM").U32(1))); },
       0, "GoPro", "a GoPro camera", false},
      {"a track's udta says nothing about the movie",
       [](Box& m) { m.Child("trak").Add(Box("udta").Add(TextAtom(kXyz, "+35.6895+139.6917/"))); },
       0, "", "", false},
      {"no tags", [](Box&) {}, 0, "", "", false},
  };
  // The last three cases follow the same path. A make in udta next to a FIRM box names a
  // local-time camera, and a position in a track's udta gives nothing. No tags leave every field
  // empty and the UTC flag false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MovieTags tags = Read(c.edit);
    // Presence must match exactly, so a position found where none is expected fails before any
    // latitude is compared.
    ASSERT_EQ(tags.position.has_value(), c.latitude != 0);
    if (tags.position) {
      // EXPECT_DOUBLE_EQ compares with the value after the file's own rounding. For the location
      // box, 40.7128 × 65536 = 2668154.06 is stored as 2668154 and reads back as 40.7127991
      // degrees, hence that case's expected latitude.
      EXPECT_DOUBLE_EQ(tags.position->latitude, c.latitude);
    }
    EXPECT_EQ(tags.make, c.make);
    const HeaderMaker maker = IdentifyHeaderMaker(tags);
    EXPECT_EQ(maker.name, c.maker);
    EXPECT_EQ(maker.utc, c.utc);
  }
}

// Each damaged layout must only lose its position. Read still expects kCheckOk and 30 frames, so a
// broken tag never fails the whole file.
TEST_F(MovieTagsInTheFile, DamagedTagsAreLeftOutAndNeverFailTheFile) {
  // A copy of kLocationKey that the by-reference lambda below takes its size and characters from.
  const std::string key(kLocationKey);
  const struct {
    const char* what;
    std::function<void(Box&)> edit;
  } cases[] = {
      {"a text atom longer than its box",
       [](Box& m) { m.Add(Box("udta").Add(Box(kXyz).U16(0x7FFF).U16(0).Chars("+35.6+139.6/"))); }},
      {"a text atom of two bytes", [](Box& m) { m.Add(Box("udta").Add(Box(kXyz).U16(4))); }},
      {"a position that is no position",
       [](Box& m) { m.Add(Box("udta").Add(TextAtom(kXyz, "somewhere nice"))); }},
      {"the location item as binary data",
       [&](Box& m) {
         const std::string text = "+35.6895+139.6917/";
         // Keys and items are written by hand. The keys box has a version word, a count of 1 and
         // one entry whose size, 8 plus the key length, covers its own size and namespace words.
         // The untyped item starts with its size, 8 + 16 + text length, and key index 1. Its data
         // box has type 0, so the valid position text counts as binary and must not be read.
         m.Add(Box("meta")
                   .Add(test::Hdlr("", "mdta"))
                   .Add(Box("keys")
                            .U32(0)
                            .U32(1)
                            .U32(8 + uint32_t(key.size()))
                            .Chars("mdta")
                            .Chars(key))
                   .Add(Box("ilst").Add(Box()
                                            .U32(8 + 16 + uint32_t(text.size()))
                                            .U32(1)
                                            .Add(Box("data").U32(0).U32(0).Chars(text)))));
       }},
      {"a udta box past the movie box",
       [](Box& m) {
         // SizeField replaces the written size with one far past the end of the movie box, while
         // the content stays a valid position atom.
         m.Add(Box("udta").SizeField(0x7FFFFFF0).Add(TextAtom(kXyz, "+35.6+139.6/")));
       }},
      {"a text far too long",
       [](Box& m) {
         // A valid position followed by 5000 spaces: the expected result is no position, so an
         // over-long text is dropped rather than trimmed.
         m.Add(Box("udta").Add(TextAtom(kXyz, "+35.6895+139.6917/" + std::string(5000, ' '))));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the position is checked here; Read's own expectations cover the file's result.
    EXPECT_FALSE(Read(c.edit).position.has_value());
  }
}

}  // namespace
}  // namespace quarvix
