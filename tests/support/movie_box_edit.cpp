/*
 * Rewrites an MP4/MOV file whose movie box is its last box, either adding a child to that box or
 * replacing one of its children. Load reads the whole file and locates the movie box. Find walks
 * the sibling boxes inside a given range. Splice edits the byte vector in place and rewrites the
 * 32-bit size of the movie box, and of one enclosing child when given. Because the movie box ends
 * the file, growing or shrinking it leaves every byte before it at its old offset.
 */
#include "support/movie_box_edit.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace quarvix::test {
namespace {

struct Span {
  size_t offset = 0;
  size_t size = 0;
};

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

bool IsType(const std::vector<uint8_t>& b, size_t at, std::string_view type) {
  return std::string_view(reinterpret_cast<const char*>(b.data() + at + 4), 4) == type;
}

// The first box of `type` among the boxes in [begin, end), all in the 32-bit size form.
std::optional<Span> Find(const std::vector<uint8_t>& b, size_t begin, size_t end,
                         std::string_view type) {
  // The loop stops once fewer than 8 bytes, one box header, remain. A size below 8 or one that
  // runs past `end` ends the search with no result instead of stepping out of range.
  for (size_t at = begin; end - at >= 8;) {
    const uint32_t size = Be32(b, at);
    if (size < 8 || size > end - at) return std::nullopt;
    if (IsType(b, at, type)) return Span{at, size};
    at += size;
  }
  return std::nullopt;
}

// Reads the file and finds its movie box, which has to be the last box.
bool Load(const std::filesystem::path& path, std::vector<uint8_t>& bytes, Span& moov) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  for (size_t at = 0; bytes.size() - at >= 8;) {
    uint64_t size = Be32(bytes, at);
    // A size of 1 means the real size is the 64-bit value that follows the type, at bytes 8 to 15
    // of the header.
    if (size == 1) size = uint64_t{Be32(bytes, at + 8)} << 32 | Be32(bytes, at + 12);
    if (size < 8 || size > bytes.size() - at) return false;
    if (IsType(bytes, at, "moov")) {
      moov = {at, static_cast<size_t>(size)};
      // The edits only work when nothing follows the movie box, so a movie box that is not last
      // fails the load.
      return at + size == bytes.size();
    }
    at += static_cast<size_t>(size);
  }
  return false;
}

// Replaces `count` bytes at `at` inside the movie box (and inside `parent` when given) by
// `insert`, keeping the sizes of both right.
void Splice(std::vector<uint8_t>& bytes, const Span& moov, const std::optional<Span>& parent,
            size_t at, size_t count, const std::vector<uint8_t>& insert) {
  // This is the change in length. For example, putting 20 bytes in place of 12 gives 8, so a movie
  // box of 1000 bytes gets size 1008.
  const auto grow = static_cast<int64_t>(insert.size()) - static_cast<int64_t>(count);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
  // Only the four size bytes at the start of each box are rewritten. The spans passed in must
  // therefore hold the sizes read before the splice, and the boxes must use the 32-bit size form.
  Put32(bytes, moov.offset, static_cast<uint32_t>(static_cast<int64_t>(moov.size) + grow));
  if (parent)
    Put32(bytes, parent->offset, static_cast<uint32_t>(static_cast<int64_t>(parent->size) + grow));
}

}  // namespace

bool AddToMovieBox(const std::filesystem::path& path, const Box& child) {
  std::vector<uint8_t> bytes;
  Span moov;
  if (!Load(path, bytes, moov)) return false;
  std::vector<uint8_t> add = child.Serialize();
  std::optional<Span> udta;
  // The search covers the movie box's children, starting past its own 8-byte header.
  if (child.type() == "udta") udta = Find(bytes, moov.offset + 8, moov.offset + moov.size, "udta");
  if (udta) {
    // Drops the new box's 8-byte header so that only its children are appended at the end of the
    // existing 'udta'. That box's size grows along with the movie box's.
    add.erase(add.begin(), add.begin() + 8);
    Splice(bytes, moov, udta, udta->offset + udta->size, 0, add);
  } else {
    // Without an existing 'udta', the whole box goes after the movie box's last child.
    Splice(bytes, moov, std::nullopt, moov.offset + moov.size, 0, add);
  }
  return WriteFile(path, bytes);
}

bool ReplaceInMovieBox(const std::filesystem::path& path, const Box& with) {
  std::vector<uint8_t> bytes;
  Span moov;
  if (!Load(path, bytes, moov)) return false;
  const std::optional<Span> old =
      Find(bytes, moov.offset + 8, moov.offset + moov.size, with.type());
  if (!old) return false;
  // Only direct children of the movie box are matched. The movie box size changes by the
  // difference between the new and old lengths.
  Splice(bytes, moov, std::nullopt, old->offset, old->size, with.Serialize());
  return WriteFile(path, bytes);
}

}  // namespace quarvix::test
