// Writes 32-bit RGB pixels (0x00RRGGBB, rows without padding) as a new PNG file: an existing
// file or link of that name is never written over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quarvix {

bool WritePng(const std::filesystem::path& path, const uint32_t* pixels, uint32_t width,
              uint32_t height, std::string* error);

}  // namespace quarvix
