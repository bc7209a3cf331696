#include "stamp/rasterizer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "settings/stamp_settings.h"
#include "settings/stamp_style.h"

namespace quarvix {
namespace {

constexpr double kDotsPerInch = 96.0;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
};
struct FontMetricsUnref {
  void operator()(PangoFontMetrics* metrics) const { pango_font_metrics_unref(metrics); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

// By language index; "Numeric" and "Default" format in English.
constexpr std::array<const char*, kLanguageCount> kLanguageTags = {
    "en", "zh-cn", "en", "en", "sq", "bg", "ca", "cs", "da", "nl", "fi", "fr", "de", "el", "hu",
    "is", "it",    "ja", "ko", "nb", "pl", "pt", "ro", "ru", "sk", "es", "sv", "tr", "id"};

std::unique_ptr<PangoFontDescription, FontDescriptionFree> DescriptionOf(const StampStyle& stamp,
                                                                         float horizontalScale) {
  std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(
      pango_font_description_new());
  pango_font_description_set_family(description.get(),
                                    stamp.family.empty() ? "Sans" : stamp.family.c_str());
  // A weight of 0 means "don't care", which is drawn as normal.
  const int weight = stamp.weight <= 0 ? 400 : std::clamp(stamp.weight, 100, 1000);
  pango_font_description_set_weight(description.get(), PangoWeight(weight));
  pango_font_description_set_style(description.get(),
                                   stamp.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Absolute size is the em height, which is what GDI's negative (character) height gives.
  pango_font_description_set_absolute_size(
      description.get(),
      double(FontPixelSize(stamp.pointSizeTenths, horizontalScale)) * PANGO_SCALE);
  return description;
}

// Pango wants valid UTF-8 without NULs; the text ends at a NUL as a C string would.
std::string CleanText(std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  std::unique_ptr<gchar, GFree> valid(g_utf8_make_valid(text.data(), gssize(text.size())));
  return valid.get();
}

}  // namespace

int SlantMargin(int ascent, bool italic) {
  return ascent * (italic ? 7 : 3) / 32;
}

int FontPixelSize(int pointSizeTenths, float horizontalScale) {
  double tenths = pointSizeTenths;
  if (horizontalScale != 1.0f) tenths = std::trunc(tenths * horizontalScale);
  const double pixels = std::round(tenths * kDotsPerInch / 720.0);
  if (!(pixels >= 1.0)) return 1;
  return pixels > kMaxStampRows ? kMaxStampRows : int(pixels);
}

float ScaleForPixelSize(int pointSizeTenths, int pixels) {
  if (pointSizeTenths <= 0 || pixels <= 0) return 1.0f;
  // Aimed at the middle of the tenths that round to `pixels`, so that FontPixelSize's
  // truncation of the scaled tenths cannot tip it to a neighbour.
  return float(double(pixels) * 720.0 / kDotsPerInch / pointSizeTenths);
}

const char* LanguageTag(int language) {
  return language >= 0 && language < kLanguageCount ? kLanguageTags[language] : "en";
}

void AddOutlineRings(StampImage& image) {
  if (!image.HasMask()) return;
  // A ring needs more neighbours the farther out it lies, which rounds its corners.
  static constexpr std::array<int, 5> kThresholds = {0, 1, 1, 2, 2};
  const int width = image.width;
  const int rows = image.rows;
  uint16_t* mask = image.mask.get();
  for (int level = 0; level < 5; ++level) {
    const uint16_t value = uint16_t(kOutlineLevel1 + level);
    for (int v = 0; v < rows; ++v) {
      for (int u = 0; u < width; ++u) {
        uint16_t& element = mask[size_t(v) * image.stride + u];
        if (element != 0) continue;
        int count = 0;
        for (int dv = -1; dv <= 1; ++dv) {
          const int row = v + dv;
          if (row < 0 || row >= rows) continue;
          for (int du = -1; du <= 1; ++du) {
            const int column = u + du;
            if ((du == 0 && dv == 0) || column < 0 || column >= width) continue;
            // Elements set in this pass hold `value` and so do not count.
            const uint16_t neighbour = mask[size_t(row) * image.stride + column];
            if (neighbour != 0 && neighbour < value) ++count;
          }
        }
        if (count > kThresholds[level]) element = value;
      }
    }
  }
}

struct Rasterizer::Impl {
  GObjectPtr<PangoFontMap> fontMap;
  GObjectPtr<PangoContext> context;
  GObjectPtr<PangoLayout> layout;
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface;
  int language = -1;

  TextMetrics Layout(std::string_view text, const StampStyle& stamp, float horizontalScale,
                     int languageIndex);
  // The surface with the text drawn white on black from column `left`; null when it cannot be
  // allocated.
  cairo_surface_t* Render(int width, int height, int left);
};

TextMetrics Rasterizer::Impl::Layout(std::string_view text, const StampStyle& stamp,
                                     float horizontalScale, int languageIndex) {
  if (!fontMap) {
    // Our own font map, not the calling thread's default one: an instance may be made on one
    // thread and used on another, and must not share its font caches with other rasterizers.
    fontMap.reset(pango_cairo_font_map_new());
    context.reset(pango_font_map_create_context(fontMap.get()));
    pango_cairo_context_set_resolution(context.get(), kDotsPerInch);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    layout.reset(pango_layout_new(context.get()));
  }
  if (languageIndex != language) {
    // The language picks the face for shared Han characters (Simplified Chinese, Japanese or
    // Korean forms).
    pango_context_set_language(context.get(),
                               pango_language_from_string(LanguageTag(languageIndex)));
    pango_layout_context_changed(layout.get());
    language = languageIndex;
  }

  const auto description = DescriptionOf(stamp, horizontalScale);
  pango_layout_set_font_description(layout.get(), description.get());
  const std::string clean = CleanText(text);
  pango_layout_set_text(layout.get(), clean.data(), int(clean.size()));

  TextMetrics metrics;
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
  metrics.width = std::max(0, logical.width);
  metrics.height = std::clamp(logical.height, 0, kMaxStampRows);
  GObjectPtr<PangoFont> font(pango_context_load_font(context.get(), description.get()));
  if (font) {
    std::unique_ptr<PangoFontMetrics, FontMetricsUnref> fontMetrics(
        pango_font_get_metrics(font.get(), pango_context_get_language(context.get())));
    metrics.ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(fontMetrics.get()));
  }
  metrics.slantMargin = SlantMargin(metrics.ascent, stamp.italic);
  metrics.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout.get());
  return metrics;
}

cairo_surface_t* Rasterizer::Impl::Render(int width, int height, int left) {
  const int haveWidth = surface ? cairo_image_surface_get_width(surface.get()) : 0;
  const int haveHeight = surface ? cairo_image_surface_get_height(surface.get()) : 0;
  if (haveWidth < width || haveHeight < height) {
    // Grown to what the text needs, never beyond kMaxStampColumns x kMaxStampRows.
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(width, haveWidth),
                                             std::max(height, haveHeight)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      surface.reset();
      return nullptr;
    }
  }
  cairo_surface_flush(surface.get());
  uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int pitch = cairo_image_surface_get_stride(surface.get());
  for (int row = 0; row < height; ++row) std::memset(data + size_t(row) * pitch, 0, width);
  cairo_surface_mark_dirty(surface.get());

  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_set_source_rgb(cr.get(), 1.0, 1.0, 1.0);
  cairo_move_to(cr.get(), left, 0);
  pango_cairo_show_layout(cr.get(), layout.get());
  cr.reset();
  cairo_surface_flush(surface.get());
  return surface.get();
}

Rasterizer::Rasterizer() : impl_(std::make_unique<Impl>()) {}
Rasterizer::~Rasterizer() = default;

TextMetrics Rasterizer::Measure(std::string_view text, const StampStyle& stamp,
                                float horizontalScale, int language) {
  return impl_->Layout(text, stamp, horizontalScale, language);
}

bool Rasterizer::Rasterize(StampImage& image, std::string_view text, const StampStyle& stamp,
                           float horizontalScale, int language) {
  const TextMetrics metrics = impl_->Layout(text, stamp, horizontalScale, language);
  const bool outline = stamp.outline != 0;
  const int border = outline ? 2 * kOutlineBorder : 0;
  int width = metrics.width + 3 * metrics.slantMargin;
  int stride = width + border;
  if (stride > kMaxStampColumns) {
    stride = kMaxStampColumns;
    width = kMaxStampColumns - border;
  }
  const int height = metrics.height;

  image.stride = int16_t(stride);
  image.width = 0;
  image.rows = 0;
  image.ascentOffset = 0;
  image.boxTop = 0;
  image.boxRows = 0;
  image.right = image.left;
  image.bottom = image.top;
  const size_t elements = size_t(height + border) * stride;
  if (!image.Reserve(elements * sizeof(uint16_t))) return false;
  std::fill_n(image.mask.get(), elements, uint16_t{0});

  int rows = 0;
  int firstInkedRow = 0;
  if (width > 0 && height > 0) {
    cairo_surface_t* surface = impl_->Render(width, height, metrics.slantMargin);
    if (!surface) {
      image.mask.reset();
      image.capacity = 0;
      return false;
    }
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int pitch = cairo_image_surface_get_stride(surface);
    uint16_t* origin = image.mask.get() + (outline ? kOutlineBorder * stride + kOutlineBorder : 0);
    bool started = false;
    for (int i = 0; i < height; ++i) {
      const uint8_t* line = data + size_t(i) * pitch;
      uint16_t* out = origin + size_t(rows) * stride;
      bool inked = false;
      for (int j = 0; j < width; ++j) {
        if (line[j] == 0) continue;
        inked = true;
        out[j] = line[j];
      }
      if (!started) {
        if (!inked) continue;
        started = true;
        firstInkedRow = i;
        image.ascentOffset = int16_t(metrics.ascent - i);
      }
      // A blank row low in the box is the gap below the text, not one between its lines.
      if (!inked && i > 5 * height / 6) break;
      ++rows;
    }
  }

  image.width = int16_t(width);
  image.rows = int16_t(rows);
  // The mask starts at the first inked row (less the ring); the box at the layout's top.
  image.boxTop = int16_t(-firstInkedRow);
  image.boxRows = int16_t(height + border);
  if (outline) {
    image.width = int16_t(image.width + border);
    image.rows = int16_t(image.rows + border);
    image.ascentOffset = int16_t(image.ascentOffset + kOutlineBorder);
    AddOutlineRings(image);
  }
  image.right = int16_t(image.left + image.width);
  image.bottom = int16_t(image.top + image.rows);
  return true;
}

}  // namespace quarvix
