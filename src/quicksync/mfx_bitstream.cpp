/*
 * Owns the byte array behind an mfxBitstream and keeps Data, DataOffset, DataLength and MaxLength
 * in step with it. This holds as the buffer is made, enlarged, compacted, cleared or released.
 */
#include "quicksync/mfx_bitstream.h"

#include <cstring>
#include <new>

namespace quarvix {

mfxStatus MfxBitstream::Allocate(uint32_t size) {
  if (size == 0) return MFX_ERR_NOT_INITIALIZED;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (!bytes) return MFX_ERR_MEMORY_ALLOC;
  bytes_ = std::move(bytes);
  // Resetting every field drops any earlier contents.
  bs_ = {};
  bs_.Data = bytes_.get();
  bs_.MaxLength = size;
  return MFX_ERR_NONE;
}

mfxStatus MfxBitstream::Grow(uint32_t size) {
  if (size <= bs_.MaxLength) return MFX_ERR_UNSUPPORTED;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (!bytes) return MFX_ERR_MEMORY_ALLOC;
  // Only the valid bytes are copied, to the start. With offset 100 and length 50, old bytes 100 to
  // 149 become 0 to 49. The old array is freed after the copy.
  if (bs_.DataLength > 0) std::memcpy(bytes.get(), bs_.Data + bs_.DataOffset, bs_.DataLength);
  bytes_ = std::move(bytes);
  bs_.Data = bytes_.get();
  bs_.DataOffset = 0;
  bs_.MaxLength = size;
  return MFX_ERR_NONE;
}

void MfxBitstream::Compact() {
  if (bs_.DataOffset == 0) return;
  if (bs_.DataLength > 0) std::memmove(bs_.Data, bs_.Data + bs_.DataOffset, bs_.DataLength);
  bs_.DataOffset = 0;
}

void MfxBitstream::Release() {
  bytes_.reset();
  bs_ = {};
}

void MfxBitstream::Clear() {
  bs_.DataOffset = 0;
  bs_.DataLength = 0;
}

}  // namespace quarvix
