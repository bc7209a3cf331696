// A Media SDK bitstream buffer that owns its bytes: the decoder's input and each encode task's
// output. DataOffset is the first unread byte, DataLength the valid bytes from there.
#pragma once

#include <mfxstructures.h>

#include <cstdint>
#include <memory>

namespace quarvix {

class MfxBitstream {
 public:
  MfxBitstream() = default;
  MfxBitstream(const MfxBitstream&) = delete;
  MfxBitstream& operator=(const MfxBitstream&) = delete;

  // A fresh buffer of `size` bytes, empty: MFX_ERR_NOT_INITIALIZED for size 0,
  // MFX_ERR_MEMORY_ALLOC when memory is short.
  mfxStatus Allocate(uint32_t size);
  // A larger buffer with the valid bytes moved to its start: MFX_ERR_UNSUPPORTED when `size` is
  // not larger than the one held (the data is kept then), MFX_ERR_MEMORY_ALLOC when memory is
  // short.
  mfxStatus Grow(uint32_t size);
  // Moves the valid bytes to the start of the buffer, so that all the free room lies after them.
  void Compact();
  void Release();
  // Empties the buffer without freeing it.
  void Clear();

  // Room after the valid bytes.
  uint32_t FreeRoom() const { return bs_.MaxLength - bs_.DataOffset - bs_.DataLength; }
  mfxBitstream& get() { return bs_; }
  const mfxBitstream& get() const { return bs_; }

 private:
  mfxBitstream bs_{};
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace quarvix
