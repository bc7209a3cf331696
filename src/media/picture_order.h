// Display positions for pictures that arrive in decoding order. A picture is placed once no
// later picture can be shown before it: when more pictures wait than the stream's reorder
// depth, at the next IDR picture, or at the end.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "media/h264_picture_parser.h"

namespace quarvix {

class PictureOrder {
 public:
  // The next picture in decoding order.
  void Add(const PictureInfo& info);
  // No more pictures: places every waiting one.
  void Flush();
  // Whether the oldest picture not yet taken has its display position.
  bool Ready() const { return !placed_.empty() && placed_.front() >= 0; }
  // The display position of the oldest picture not yet taken; only when Ready.
  int64_t Take();

 private:
  struct Waiting {
    int64_t decodeIndex;
    int64_t order;
  };
  void PlaceFirstShown();

  std::vector<Waiting> waiting_;
  std::deque<int64_t> placed_;  // per picture from the oldest not taken; -1 until placed
  int64_t added_ = 0;
  int64_t taken_ = 0;
  int64_t nextDisplay_ = 0;
};

}  // namespace quarvix
