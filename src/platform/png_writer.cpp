#include "platform/png_writer.h"

#include <cairo.h>

#include <memory>

namespace quarvix {

bool WritePng(const std::filesystem::path& path, const uint32_t* pixels, uint32_t width,
              uint32_t height, std::string* error) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, static_cast<int>(width));
  if (width == 0 || height == 0 || stride != static_cast<int>(width * 4)) {
    if (error) *error = "unsupported picture size";
    return false;
  }
  // Cairo only reads the pixels here; the cast is for its generic interface.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_RGB24,
          static_cast<int>(width), static_cast<int>(height), stride),
      &cairo_surface_destroy);
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace quarvix
