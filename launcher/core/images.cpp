#include "core/images.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include "platform/library.hpp"
#include "support/files.hpp"

namespace trvs {

namespace {

// A PS4 key art is 1920 × 1080 and an icon 512 × 512. A picture or file beyond these limits is
// damaged or hostile, and refusing it before anything is allocated keeps it from claiming
// gigabytes.
constexpr std::uint64_t MAX_PIXELS = 64ull * 1024 * 1024;
constexpr std::uintmax_t MAX_FILE_BYTES = 64ull * 1024 * 1024;
constexpr int DATA_URL_QUALITY = 88;
// get_state asks for the key art and the icon every time; a few more entries cover a game
// folder that is switched back and forth without holding on to many large texts.
constexpr std::size_t CACHE_ENTRIES = 6;

// libpng and libturbojpeg are opened at the first picture, not at the launcher's start: only the
// windows show pictures.
struct Png {
  decltype(&png_image_begin_read_from_memory) begin_read_from_memory;
  decltype(&png_image_finish_read) finish_read;
  decltype(&png_image_free) free;
};

Png png_functions(const platform::Library& library) {
  return {.begin_read_from_memory = TRVS_LIBRARY_FUNCTION(library, png_image_begin_read_from_memory),
          .finish_read = TRVS_LIBRARY_FUNCTION(library, png_image_finish_read),
          .free = TRVS_LIBRARY_FUNCTION(library, png_image_free)};
}

const Png& libpng() {
  static const Png functions = platform::open_library(TRVS_PNG_LIBRARY, "read pictures", png_functions);
  return functions;
}

struct TurboJpeg {
  decltype(&tjInitCompress) init_compress;
  decltype(&tjDestroy) destroy;
  decltype(&tjCompress2) compress;
  decltype(&tjFree) free;
  decltype(&tjGetErrorStr2) error_text;
};

TurboJpeg jpeg_functions(const platform::Library& library) {
  return {.init_compress = TRVS_LIBRARY_FUNCTION(library, tjInitCompress),
          .destroy = TRVS_LIBRARY_FUNCTION(library, tjDestroy),
          .compress = TRVS_LIBRARY_FUNCTION(library, tjCompress2),
          .free = TRVS_LIBRARY_FUNCTION(library, tjFree),
          .error_text = TRVS_LIBRARY_FUNCTION(library, tjGetErrorStr2)};
}

const TurboJpeg& libturbojpeg() {
  static const TurboJpeg functions = platform::open_library(TRVS_TURBOJPEG_LIBRARY, "write pictures", jpeg_functions);
  return functions;
}

// The Lanczos kernel with three lobes: sinc(x) · sinc(x / 3) inside |x| < 3.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) {
  if (x <= -3.0 || x >= 3.0) return 0.0;
  return sinc(x) * sinc(x / 3.0);
}

// The weights of one pass: for output position i, `count[i]` input positions from `first[i]`,
// their weights at `weights[i * taps]`. They are computed once per pass rather than per pixel.
struct Taps {
  int taps = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;
};

// Each output pixel covers `scale` input pixels with its centre at (i + 0.5) · scale in input
// coordinates, where input pixel x sits at x + 0.5. When shrinking, the kernel is stretched by
// the scale so that every input pixel contributes (otherwise fine detail aliases); the taps that
// fall outside the picture are dropped and the rest normalised to a sum of one.
Taps taps_for(int in_size, int out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  const double stretch = std::max(scale, 1.0);
  const double support = 3.0 * stretch;
  Taps t;
  t.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  t.first.resize(out_size);
  t.count.resize(out_size);
  t.weights.assign(static_cast<std::size_t>(out_size) * t.taps, 0.0f);
  std::vector<double> w(t.taps);
  for (int i = 0; i < out_size; ++i) {
    const double centre = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support + 0.5)));
    const int hi = std::min(in_size, static_cast<int>(std::floor(centre + support + 0.5)));
    const int n = std::min(std::max(hi - lo, 0), t.taps);
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      w[k] = lanczos3((lo + k + 0.5 - centre) / stretch);
      sum += w[k];
    }
    t.first[i] = lo;
    t.count[i] = n;
    float* out = &t.weights[static_cast<std::size_t>(i) * t.taps];
    for (int k = 0; k < n; ++k) out[k] = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
  }
  return t;
}

std::uint8_t to_byte(float v) {
  // Clamped first, so the truncation below rounds half up.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

RgbImage resize_horizontal(const RgbImage& in, int width) {
  const Taps t = taps_for(in.width, width);
  RgbImage out{width, in.height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * in.height * 3)};
  const std::size_t in_stride = static_cast<std::size_t>(in.width) * 3;
  const std::size_t out_stride = static_cast<std::size_t>(width) * 3;
  std::vector<float> row(in_stride);
  for (int y = 0; y < in.height; ++y) {
    // Every input pixel feeds several outputs: convert the row once.
    const std::uint8_t* src = in.pixels.data() + y * in_stride;
    for (std::size_t i = 0; i < in_stride; ++i) row[i] = src[i];
    std::uint8_t* dst = out.pixels.data() + y * out_stride;
    for (int x = 0; x < width; ++x) {
      const float* w = &t.weights[static_cast<std::size_t>(x) * t.taps];
      const float* p = row.data() + static_cast<std::size_t>(t.first[x]) * 3;
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < t.count[x]; ++k, p += 3) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
      }
      dst[x * 3] = to_byte(r);
      dst[x * 3 + 1] = to_byte(g);
      dst[x * 3 + 2] = to_byte(b);
    }
  }
  return out;
}

RgbImage resize_vertical(const RgbImage& in, int height) {
  const Taps t = taps_for(in.height, height);
  const std::size_t stride = static_cast<std::size_t>(in.width) * 3;
  RgbImage out{in.width, height, std::vector<std::uint8_t>(stride * height)};
  std::vector<float> sum(stride);
  for (int y = 0; y < height; ++y) {
    // Whole rows at a time, so the inner loop runs over contiguous bytes.
    std::fill(sum.begin(), sum.end(), 0.0f);
    const float* w = &t.weights[static_cast<std::size_t>(y) * t.taps];
    for (int k = 0; k < t.count[y]; ++k) {
      const std::uint8_t* src = in.pixels.data() + static_cast<std::size_t>(t.first[y] + k) * stride;
      const float wk = w[k];
      for (std::size_t i = 0; i < stride; ++i) sum[i] += wk * src[i];
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * stride;
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(sum[i]);
  }
  return out;
}

// What tells one version of a file from another without reading it.
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time;
  bool operator==(const FileStamp&) const = default;
};

struct CacheEntry {
  std::filesystem::path file;
  FileStamp stamp;
  int width = 0;
  std::string url;

  bool is(const std::filesystem::path& f, const FileStamp& s, int w) const {
    return width == w && stamp == s && file == f;
  }
};

struct Cache {
  std::mutex mutex;
  std::deque<CacheEntry> entries;  // newest first
};

Cache& cache() {
  static Cache instance;
  return instance;
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  std::error_code ec;
  FileStamp s;
  if (!std::filesystem::is_regular_file(file, ec) || ec) return std::nullopt;
  s.size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  s.time = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return s;
}

// The picture's data URL from the file's bytes; the empty text when they are not a picture.
std::string data_url_of(std::string_view bytes, int max_width) {
  auto image = decode_png(bytes);
  if (!image) return {};
  if (image->width > max_width) {
    const auto height = static_cast<std::int64_t>(image->height) * max_width / image->width;
    *image = lanczos_resize(*image, max_width, static_cast<int>(std::max<std::int64_t>(height, 1)));
  }
  return "data:image/jpeg;base64," + base64(encode_jpeg(*image, DATA_URL_QUALITY));
}

}  // namespace

std::optional<RgbImage> decode_png(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const Png& lib = libpng();
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!lib.begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  // From here on libpng holds memory that only finish_read or png_image_free gives back.
  const std::uint64_t pixels = static_cast<std::uint64_t>(png.width) * png.height;
  if (png.width == 0 || png.height == 0 || pixels > MAX_PIXELS) {
    lib.free(&png);
    return std::nullopt;
  }
  // Read with alpha and drop it afterwards: asking libpng for plain RGB would blend the picture
  // onto a background, and an RGB conversion keeps the colours as stored. 16-bit samples without
  // colour-space chunks are taken as sRGB like 8-bit ones, not as linear light.
  png.format = PNG_FORMAT_RGBA;
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  RgbImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  try {
    image.pixels.resize(static_cast<std::size_t>(pixels) * 4);
  } catch (const std::bad_alloc&) {
    lib.free(&png);
    return std::nullopt;
  }
  const auto stride = static_cast<png_int_32>(png.width * 4);
  if (!lib.finish_read(&png, nullptr, image.pixels.data(), stride, nullptr)) return std::nullopt;
  // RGBA to RGB in place: each write lands at or before the byte it was read from.
  std::uint8_t* p = image.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    p[i * 3] = p[i * 4];
    p[i * 3 + 1] = p[i * 4 + 1];
    p[i * 3 + 2] = p[i * 4 + 2];
  }
  image.pixels.resize(static_cast<std::size_t>(pixels) * 3);
  image.pixels.shrink_to_fit();
  return image;
}

RgbImage lanczos_resize(const RgbImage& image, int width, int height) {
  if (width < 1 || height < 1) throw std::invalid_argument("a picture is at least one pixel wide and high");
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
    throw std::invalid_argument("not an RGB picture");
  // Horizontal pass first, then vertical; a pass that keeps its size is skipped, since the
  // kernel at scale one only ever hits whole pixels and would copy them.
  if (width == image.width && height == image.height) return image;
  if (width == image.width) return resize_vertical(image, height);
  RgbImage wide = resize_horizontal(image, width);
  if (height == image.height) return wide;
  return resize_vertical(wide, height);
}

std::string encode_jpeg(const RgbImage& image, int quality) {
  if (quality < 1 || quality > 100) throw std::runtime_error("JPEG quality must be 1 to 100");
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
    throw std::runtime_error("not an RGB picture");
  const TurboJpeg& lib = libturbojpeg();
  std::unique_ptr<void, int (*)(tjhandle)> handle(lib.init_compress(), lib.destroy);
  if (!handle) throw std::runtime_error("cannot start the JPEG encoder");
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The accurate DCT, as image libraries write JPEG by default; 4:2:0 chroma like theirs.
  const int rc = lib.compress(handle.get(), image.pixels.data(), image.width, 0, image.height, TJPF_RGB, &jpeg, &size,
                              TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, lib.free);
  if (rc != 0) throw std::runtime_error(std::string("cannot write JPEG: ") + lib.error_text(handle.get()));
  return std::string(reinterpret_cast<const char*>(jpeg), size);
}

std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  char* out = text.data();
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    *out++ = ALPHABET[group >> 18];
    *out++ = ALPHABET[(group >> 12) & 63];
    *out++ = ALPHABET[(group >> 6) & 63];
    *out++ = ALPHABET[group & 63];
  }
  // One or two bytes left: two or three characters, the rest of the group stays padding.
  if (const std::size_t left = bytes.size() - at) {
    const std::uint32_t group = byte(at) << 16 | (left == 2 ? byte(at + 1) << 8 : 0);
    *out++ = ALPHABET[group >> 18];
    *out++ = ALPHABET[(group >> 12) & 63];
    if (left == 2) *out = ALPHABET[(group >> 6) & 63];
  }
  return text;
}

std::string picture_data_url(const std::filesystem::path& file, int max_width) {
  if (max_width < 1) return {};
  try {
    const auto before = stamp_of(file);
    if (!before || before->size > MAX_FILE_BYTES) return {};
    Cache& c = cache();
    {
      std::lock_guard lock(c.mutex);
      for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        if (!it->is(file, *before, max_width)) continue;
        CacheEntry hit = std::move(*it);
        c.entries.erase(it);
        c.entries.push_front(std::move(hit));
        return c.entries.front().url;
      }
    }
    // Decoded outside the lock: the key art and the icon may be asked for from two threads.
    const std::string bytes = read_prefix(file, MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES) return {};
    std::string url = data_url_of(bytes, max_width);
    // Only a result that belongs to the stamp it is filed under is kept: a file that changed
    // while it was read is read again next time.
    const auto after = stamp_of(file);
    if (after && *after == *before && bytes.size() == before->size) {
      std::lock_guard lock(c.mutex);
      // Another thread may have filed the same picture meanwhile.
      std::erase_if(c.entries, [&](const CacheEntry& e) { return e.is(file, *before, max_width); });
      c.entries.push_front({file, *before, max_width, url});
      if (c.entries.size() > CACHE_ENTRIES) c.entries.pop_back();
    }
    return url;
  } catch (const std::exception&) {
    // Unreadable file, a picture the encoder refuses, no memory: the page shows no picture.
    return {};
  }
}

}  // namespace trvs
