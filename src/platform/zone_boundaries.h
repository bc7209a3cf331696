// The time zone at a GPS position, from the time-zone boundary data built into the program
// (timezone-boundary-builder's zones alike since 1970; see data/README.md). Offline, and a lookup
// takes microseconds: a quadtree finds the position's cell, and within a cell that several zones
// share, the boundary lines crossed on the way from the cell's reference point decide.
#pragma once

#include <string>
#include <string_view>

namespace quarvix {

struct PositionZone {
  std::string zone;    // a tz id; empty for a position that is no position
  bool atSea = false;  // zone is the nautical zone of the longitude (Etc/GMT-9, ...)
};

// Latitude -90..90 (north positive), longitude -180..180 (east positive). Outside every land
// zone (and territorial waters) the nautical zone of the longitude.
PositionZone TimeZoneAtPosition(double latitude, double longitude);

// Etc/GMT, Etc/GMT-1 (UTC+1) .. Etc/GMT-12 and Etc/GMT+1 .. Etc/GMT+12: 15 degree bands around
// the meridians of whole hours; 180 east is -12, 180 west +12.
std::string NauticalZone(double longitude);

// Where the built-in data comes from ("timezone-boundary-builder ... ODbL 1.0"); empty when it
// cannot be read, in which case every position gets its nautical zone.
std::string_view ZoneBoundarySource();

}  // namespace quarvix
