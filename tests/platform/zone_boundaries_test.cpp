// The time zone at a GPS position: cities on both sides of borders, the sea, the poles and the
// antimeridian, as the boundary data holds them.
#include "platform/zone_boundaries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/time_zones.h"

namespace quarvix {
namespace {

TEST(ZoneBoundaries, CitiesOnBothSidesOfBorders) {
  const struct {
    const char* place;
    double latitude, longitude;
    const char* zone;
  } cases[] = {
      {"El Paso", 31.7619, -106.4850, "America/Denver"},
      {"Ciudad Juarez", 31.6904, -106.4245, "America/Ciudad_Juarez"},
      // Either bank of the Rio Grande, 450 m apart.
      {"El Paso by the river", 31.7480, -106.4870, "America/Denver"},
      {"Ciudad Juarez by the river", 31.7440, -106.4870, "America/Ciudad_Juarez"},
      {"Detroit", 42.3314, -83.0458, "America/Detroit"},
      {"Windsor", 42.3149, -83.0364, "America/Toronto"},
      {"Strasbourg", 48.5734, 7.7521, "Europe/Paris"},
      {"Kehl", 48.5728, 7.8156, "Europe/Berlin"},
      // Either bank of the Rhine, 700 m apart.
      {"Strasbourg by the Rhine", 48.5700, 7.7960, "Europe/Paris"},
      {"Kehl by the Rhine", 48.5700, 7.8060, "Europe/Berlin"},
      {"Tokyo", 35.6895, 139.6917, "Asia/Tokyo"},
      {"Sydney", -33.8688, 151.2093, "Australia/Sydney"},
      {"Kathmandu", 27.7172, 85.3240, "Asia/Kathmandu"},
      {"Lord Howe Island", -31.55, 159.08, "Australia/Lord_Howe"},
      {"Chatham Islands", -43.95, -176.56, "Pacific/Chatham"},
      {"Reykjavik", 64.13, -21.90, "Atlantic/Reykjavik"},
      {"Baarle-Nassau", 51.4400, 4.9290, "Europe/Amsterdam"},
      // Chukotka and Fiji lie on both sides of the antimeridian.
      {"Chukotka east of 180", 65.0, 179.0, "Asia/Anadyr"},
      {"Chukotka west of 180", 65.5, -179.0, "Asia/Anadyr"},
      {"Taveuni", -16.85, 179.97, "Pacific/Fiji"},
      {"Lau Islands", -17.5, -178.8, "Pacific/Fiji"},
      {"the South Pole", -90, 0, "Antarctica/McMurdo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    const PositionZone found = TimeZoneAtPosition(c.latitude, c.longitude);
    EXPECT_EQ(found.zone, c.zone);
    EXPECT_FALSE(found.atSea);
  }
}

TEST(ZoneBoundaries, TheSeaHasTheNauticalZoneOfItsLongitude) {
  const struct {
    double latitude, longitude;
    const char* zone;
  } cases[] = {
      {30, -40, "Etc/GMT+3"},     {0, -150, "Etc/GMT+10"}, {-40, 100, "Etc/GMT-7"},
      {0, 180, "Etc/GMT-12"},     {0, -180, "Etc/GMT+12"}, {0, 179.9, "Etc/GMT-12"},
      {0, -179.9, "Etc/GMT+12"},  {90, 0, "Etc/GMT"},      {90, 100, "Etc/GMT-7"},
      {89.99, -100, "Etc/GMT+7"}, {45, -30, "Etc/GMT+2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << "," << c.longitude);
    const PositionZone found = TimeZoneAtPosition(c.latitude, c.longitude);
    EXPECT_EQ(found.zone, c.zone);
    EXPECT_TRUE(found.atSea);
    EXPECT_TRUE(IsKnownTimeZone(found.zone));
  }
  // The bands are 15 degrees wide around whole hours; a band's edge goes east.
  EXPECT_EQ(NauticalZone(7.4), "Etc/GMT");
  EXPECT_EQ(NauticalZone(7.5), "Etc/GMT-1");
  EXPECT_EQ(NauticalZone(-7.5), "Etc/GMT");
  EXPECT_EQ(NauticalZone(-7.6), "Etc/GMT+1");
}

TEST(ZoneBoundaries, NoPositionNoZone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (auto [latitude, longitude] : {std::pair{nan, 0.0},
                                     {0.0, nan},
                                     {90.01, 0.0},
                                     {-90.01, 0.0},
                                     {0.0, 180.01},
                                     {0.0, -inf},
                                     {inf, 0.0}}) {
    EXPECT_EQ(TimeZoneAtPosition(latitude, longitude).zone, "") << latitude << "," << longitude;
  }
}

TEST(ZoneBoundaries, EveryZoneTheDataNamesIsOneTheTzDatabaseHasOrStandsIn) {
  EXPECT_NE(ZoneBoundarySource().find("timezone-boundary-builder"), std::string_view::npos);
  EXPECT_NE(ZoneBoundarySource().find("ODbL"), std::string_view::npos);
  // A sweep over land: whatever zone comes back, the tz database in use can show it.
  for (double latitude = -60; latitude <= 75; latitude += 2.5) {
    for (double longitude = -180; longitude <= 180; longitude += 2.5) {
      const PositionZone found = TimeZoneAtPosition(latitude, longitude);
      ASSERT_FALSE(KnownZoneFor(found.zone).empty())
          << found.zone << " at " << latitude << "," << longitude;
    }
  }
}

}  // namespace
}  // namespace quarvix
