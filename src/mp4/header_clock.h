// Whether a movie header's creation time is UTC or the camera's local time, told by who made
// the file. Phones write UTC there (and the position, where they know it); action cameras, dash
// cams and drones mostly write their own clock's local time, and so does an unknown maker as
// far as anyone can tell.
#pragma once

#include <string>

#include "mp4/movie_tags.h"

namespace quarvix {

struct HeaderMaker {
  bool utc = false;  // the movie header holds UTC
  std::string name;  // "an Apple device", "an Android phone", ...; empty when unknown
};

// The first rule of the table that the tags match: Android's keys, Apple's QuickTime keys and
// handler vendors, Samsung's user data, then the make.
HeaderMaker IdentifyHeaderMaker(const MovieTags& tags);

}  // namespace quarvix
