// Changes to the movie box of a real clip (one the clip generator wrote, with its movie box
// last), so a test can give it the headers and tags of another camera without a muxer that
// writes them.
#pragma once

#include <filesystem>

#include "support/box_builder.h"

namespace quarvix::test {

// Adds `child` at the end of the movie box. A 'udta' box joins the children of the one the
// muxer wrote (a file has one), so its atoms land beside the muxer's own. False when the file
// does not end with its movie box.
bool AddToMovieBox(const std::filesystem::path& path, const Box& child);

// Puts `with` in place of the movie box's first child of the same type ('mvhd', ...).
bool ReplaceInMovieBox(const std::filesystem::path& path, const Box& with);

}  // namespace quarvix::test
