#pragma once
// The game's pictures as the windows show them: PNG read as 8-bit RGB, scaled with a Lanczos-3
// filter, written as JPEG and handed to the page as data URLs. Plain RGB buffers, no toolkit.
// The system's libpng and libturbojpeg are opened at the first picture read or written: when one
// cannot be opened, decode_png and encode_jpeg throw IoError "cannot read pictures: <reason>" or
// "cannot write pictures: <reason>" (the next call tries again).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trvs {

// An 8-bit RGB picture: `pixels` holds width × height × 3 bytes, rows from the top.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// A PNG's bytes as RGB (any alpha is dropped, not blended); nothing when they are not a
// readable PNG.
std::optional<RgbImage> decode_png(std::string_view bytes);

// The picture resampled to width × height (both at least 1) with a Lanczos filter of three
// lobes, widened by the scale factor when shrinking so that nothing aliases.
RgbImage lanczos_resize(const RgbImage& image, int width, int height);

// JPEG bytes of the picture at `quality` (1 to 100). Throws std::runtime_error on failure.
std::string encode_jpeg(const RgbImage& image, int quality);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// A PNG file as a JPEG data URL ("data:image/jpeg;base64,..."), quality 88, scaled down to
// `max_width` pixels wide (height × max_width ÷ width, rounded down) when it is wider; the
// empty text on any failure. Results are kept by path, file size, modification time and width,
// so showing the same picture again does not decode it again. Safe from any thread.
std::string picture_data_url(const std::filesystem::path& file, int max_width);

}  // namespace trvs
