/*
 * Blends a band of a game's picture into the window's background and keeps the last result.
 * BannerCache::get reads and decodes the file, then banner_image scales it, cuts the band and
 * mixes each pixel by the levels of banner_mask. banner_gradient stands apart and gives colours
 * for when there is no picture.
 */
#include "core/banner.hpp"

#include <algorithm>
#include <stdexcept>

#include "support/files.hpp"

namespace trvs {

std::vector<std::uint8_t> banner_mask(int width, int height) {
  if (width < 1 || height < 1) throw std::invalid_argument("a banner is at least one pixel wide and high");
  std::vector<std::uint8_t> across(static_cast<std::size_t>(width));
  // With a width of 400 the ramp ends at x = 300: x = 0 gives 235, x = 150 gives 160, and from 300
  // on it stays 85.
  for (int x = 0; x < width; ++x)
    across[static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(235.0 - 150.0 * std::min(1.0, x / (0.75 * width)));
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // With a height of 100, row 55 gives 0 and the last row, 99, gives 117, since y never reaches
    // the height itself.
    const auto down = static_cast<std::uint8_t>(120.0 * std::max(0.0, (y - 0.55 * height) / (0.45 * height)));
    std::uint8_t* row = mask.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = std::max(across[static_cast<std::size_t>(x)], down);
  }
  return mask;
}

RgbImage banner_image(const RgbImage& picture, int width, int height, Rgb background) {
  if (picture.width < 1 || picture.height < 1) throw std::invalid_argument("not a picture");
  const auto fitted = static_cast<int>(static_cast<double>(picture.height) * width / picture.width);
  const int scaled_height = std::max(height, fitted);
  const RgbImage scaled = lanczos_resize(picture, width, scaled_height);
  // A 1920 × 1080 picture at width 960 is 540 high; for a banner 200 high the spare 340 rows put
  // the top at 142. The spare is never negative, so the band stays inside the scaled picture.
  const auto top = static_cast<int>((scaled_height - height) * 0.42);
  const std::vector<std::uint8_t> mask = banner_mask(width, height);

  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  const std::uint8_t bg[3] = {background.r, background.g, background.b};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = scaled.pixels.data() + static_cast<std::size_t>(y + top) * width * 3;
    std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * width * 3;
    const std::uint8_t* levels = mask.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const unsigned m = levels[x];
      // background × m/255 + picture × (1 − m/255), rounded to the nearest level.
      for (int c = 0; c < 3; ++c)
        to[x * 3 + c] = static_cast<std::uint8_t>((bg[c] * m + from[x * 3 + c] * (255 - m) + 127) / 255);
    }
  }
  return out;
}

Rgb banner_gradient(int row, int height) {
  // For a height of 200, row 0 gives (5, 10, 14) and row 198 gives (11, 23, 27). The max avoids
  // dividing by zero.
  const int s = 10 + 14 * row / std::max(height, 1);
  return Rgb{static_cast<std::uint8_t>(s / 2), static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s + 4)};
}

const std::optional<RgbImage>& BannerCache::get(const std::filesystem::path& game_dir, int width, int height,
                                                Rgb background) {
  if (game_dir.empty()) {
    key_.reset();
    banner_.reset();
    return banner_;
  }
  Key key{game_dir / "sce_sys" / "pic0.png", width, height};
  // The key holds only path and size, so a different background alone does not redraw the banner.
  if (key_ && *key_ == key) return banner_;
  banner_.reset();
  try {
    if (width >= 1 && height >= 1)
      if (auto bytes = read_file(key.picture))
        if (auto picture = decode_png(*bytes)) banner_ = banner_image(*picture, width, height, background);
  } catch (const std::exception&) {
    // An unreadable picture gives the gradient, without a message.
  }
  // Stored after a failure too, which is what stops a missing or damaged picture from being read
  // at each call.
  key_ = std::move(key);
  return banner_;
}

}  // namespace trvs
