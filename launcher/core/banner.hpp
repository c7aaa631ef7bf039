#pragma once
// The classic window's banner: the game's own background picture scaled to the banner, a band
// of it cropped, darkened toward the window's background so the title reads on it; a gradient
// when there is no picture. Plain RGB buffers, no toolkit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/images.hpp"

namespace trvs {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Darkening levels (0 to 255), width × height, rows from the top: the larger of a ramp across
// (235 at the left edge down to 85 at three quarters of the width) and a ramp down (0 in the
// upper 55 %, rising toward 120 at the bottom edge).
std::vector<std::uint8_t> banner_mask(int width, int height);

// The picture scaled to `width` (at least `height` tall, stretched when it would be lower), the
// band of `height` rows whose top is 0.42 of the spare height, each pixel blended toward
// `background` by the mask. Throws std::invalid_argument for an empty picture or size.
RgbImage banner_image(const RgbImage& picture, int width, int height, Rgb background);

// The colour of the gradient band starting at `row` of a banner `height` pixels high (bands are
// two rows high): dark blue-grey, slightly lighter toward the bottom.
Rgb banner_gradient(int row, int height);

// The banner of a game folder's sce_sys/pic0.png, kept for the last folder and size: asking
// again with the same ones gives the kept result, a failed read included (nothing), without
// reading the picture again. Without a game folder: nothing.
class BannerCache {
 public:
  const std::optional<RgbImage>& get(const std::filesystem::path& game_dir, int width, int height, Rgb background);

 private:
  struct Key {
    std::filesystem::path picture;
    int width = 0, height = 0;
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> key_;
  std::optional<RgbImage> banner_;
};

}  // namespace trvs
