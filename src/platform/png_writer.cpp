/*
 * Wraps the caller's pixels in a Cairo RGB24 surface without copying them, streams the PNG
 * encoding into a TemporaryOutput in the target's folder, and publishes it under the target's file
 * name only after the whole stream succeeded. Every early return leaves the unpublished file to
 * the TemporaryOutput's destructor, which removes it.
 */
#include "platform/png_writer.h"

#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/temporary_output.h"

namespace quarvix {

bool WritePng(const std::filesystem::path& path, const uint32_t* pixels, uint32_t width,
              uint32_t height, std::string* error) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, static_cast<int>(width));
  // Rows must be unpadded: Cairo's stride for the width has to equal width times 4; width 100
  // needs stride 400.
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
  TemporaryOutput output(path.has_parent_path() ? path.parent_path() : ".", ".png");
  if (const int created = output.Create()) {
    if (error) *error = std::strerror(created);
    return false;
  }
  int fd = output.fd();
  // Cleared so a failure can be told apart from an errno left by an earlier call.
  errno = 0;
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface.get(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        // The closure carries the descriptor, since this lambda captures nothing and so can serve
        // as a plain callback.
        const int out = *static_cast<int*>(closure);
        while (length > 0) {
          const ssize_t n = ::write(out, data, length);
          if (n < 0 && errno == EINTR) continue;
          // A write of zero bytes counts as a failure, so the loop cannot spin.
          if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
          data += n;
          length -= static_cast<unsigned int>(n);
        }
        return CAIRO_STATUS_SUCCESS;
      },
      &fd);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = errno != 0 ? std::strerror(errno) : cairo_status_to_string(status);
    return false;
  }
  // Publishing renames without replacing, so a taken name gives EEXIST.
  if (const int published = output.Publish(path.filename().string())) {
    if (error)
      *error = published == EEXIST ? "a file of that name exists" : std::strerror(published);
    return false;
  }
  return true;
}

}  // namespace quarvix
