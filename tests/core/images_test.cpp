/*
 * Checks the path a picture takes from a PNG file to the windows: decoding to RGB, resizing,
 * encoding as JPEG and wrapping in a Base64 data URL, and beside it the mask, blending and cache
 * of the banner. The inputs are drawn in memory and stored with libpng, and results are read back
 * with libjpeg-turbo and a Base64 decoder written here, so the code is not checked against itself.
 * JPEG loses detail, so colours that went through it are compared with a tolerance, while decoded
 * PNGs have to match exactly.
 */
#include "core/images.hpp"
#include "core/banner.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/dump.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ---- Pictures for the tests -------------------------------------------------------------------

// A PNG as it is stored: `data` holds the rows in the file's own layout (packed samples,
// 16-bit ones big-endian), top first.
struct PngSpec {
  int width = 1;
  int height = 1;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  // May be left shorter than the picture: write_png fills the rest with zeros.
  std::vector<std::uint8_t> data{};
  std::vector<png_color> palette{};
  // Alpha values for the palette entries in their order, starting with entry 0; entries beyond the
  // list are opaque.
  std::vector<png_byte> trans{};
  bool interlaced = false;
};

// Samples stored per pixel. A palette picture stores one, the index, although it decodes to three.
int channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette
  }
}

// Called by libpng for each piece of output; the io pointer is the string handed to
// png_set_write_fn.
void append_png(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// Everything with a destructor exists before setjmp, so libpng's longjmp skips none.
bool write_png_rows(const PngSpec& spec, std::vector<png_bytep>& rows, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // Stays null if the first structure failed, so the one check below covers both.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Returns 0 when called directly. A later libpng error jumps back here with another value, so
  // this has to stand before the calls that can fail and after both structures exist, since it
  // frees them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &append_png, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty())
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.trans.empty())
    png_set_tRNS(png, info, spec.trans.data(), static_cast<int>(spec.trans.size()), nullptr);
  // The fastest level: the tests care about the pixels, and one picture has 72 million of them.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  png_write_image(png, rows.data());  // interlaces by itself
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string write_png(PngSpec spec) {
  // Packed samples are rounded up to whole bytes for each row: two 4-bit pixels fill one byte
  // exactly, while two 2-bit pixels use half of one and still take it whole.
  const std::size_t row_bytes =
      (static_cast<std::size_t>(spec.width) * channels_of(spec.color_type) * spec.bit_depth + 7) / 8;
  // Comes before the row pointers are taken, because a resize can move the buffer and leave them
  // dangling. It also makes a picture without data all zeros, which the huge one relies on.
  spec.data.resize(row_bytes * spec.height);
  std::vector<png_bytep> rows(spec.height);
  for (int y = 0; y < spec.height; ++y) rows[y] = spec.data.data() + y * row_bytes;
  std::string out;
  if (!write_png_rows(spec, rows, out)) ADD_FAILURE() << "cannot write the test PNG";
  return out;
}

RgbImage filled(int width, int height, std::array<std::uint8_t, 3> colour) {
  RgbImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i)
    image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
  return image;
}

// Smooth colours that differ in both directions, so a swap of axes or channels shows.
RgbImage gradient(int width, int height) {
  RgbImage image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Red runs from 40 to 200 and blue from 200 down to 100 across, green from 30 to 210
      // downwards. The max keeps a side of one pixel from dividing by zero.
      image.pixels.push_back(static_cast<std::uint8_t>(40 + 160 * x / std::max(1, width - 1)));
      image.pixels.push_back(static_cast<std::uint8_t>(30 + 180 * y / std::max(1, height - 1)));
      image.pixels.push_back(static_cast<std::uint8_t>(200 - 100 * x / std::max(1, width - 1)));
    }
  return image;
}

std::string png_of(const RgbImage& image) {
  // The defaults of PngSpec, 8-bit RGB without interlacing, are the layout of RgbImage, so the
  // pixels go in as they are.
  return write_png({.width = image.width, .height = image.height, .data = image.pixels});
}

std::array<int, 3> pixel(const RgbImage& image, int x, int y) {
  // Widened before multiplying, so the offset is not worked out in int.
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

RgbImage decode_jpeg(std::string_view jpeg) {
  // The handle is released on the early return as well.
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), &tjDestroy);
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  RgbImage image;
  // The header comes first because its size decides how large the pixel buffer has to be.
  if (tjDecompressHeader3(handle.get(), data, jpeg.size(), &width, &height, &subsampling, &colourspace) != 0) {
    ADD_FAILURE() << "not a JPEG: " << tjGetErrorStr2(handle.get());
    return image;
  }
  image = {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  // The 0 after the width is the pitch: rows follow each other without padding, as RgbImage
  // expects.
  if (tjDecompress2(handle.get(), data, jpeg.size(), image.pixels.data(), width, 0, height, TJPF_RGB, 0) != 0)
    ADD_FAILURE() << "cannot decode the JPEG: " << tjGetErrorStr2(handle.get());
  return image;
}

// Collects six bits per letter and gives out a byte as soon as eight are there. "Zg==" is 25 and
// 32, together 1632 in twelve bits; shifted right by the four left over it gives 102, the letter
// f. Those four bits are padding and are dropped at the first equals sign.
std::string unbase64(std::string_view text) {
  static const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto value = ALPHABET.find(c);
    if (value == std::string::npos) {
      ADD_FAILURE() << "not Base64: " << static_cast<int>(c);
      return out;
    }
    // Bits already given out move up and fall off the top of the unsigned value; the mask below
    // keeps them out of the next byte.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

constexpr std::string_view JPEG_URL = "data:image/jpeg;base64,";

// The JPEG inside a data URL.
RgbImage picture_of(const std::string& url) {
  // The empty picture returned here has width 0, so a caller's size check fails as well instead of
  // reading pixels that are not there.
  if (!url.starts_with(JPEG_URL)) {
    ADD_FAILURE() << "not a JPEG data URL: " << url.substr(0, 40);
    return {};
  }
  return decode_jpeg(unbase64(std::string_view(url).substr(JPEG_URL.size())));
}

fs::path homebrew_icon() { return test::homebrew("hello_world") / "sce_sys" / "icon0.png"; }

// ---- decode_png -------------------------------------------------------------------------------

TEST(PngDecode, RealHomebrewIcon) {
  const auto image = decode_png(test::read_bytes(homebrew_icon()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 512);
  EXPECT_EQ(image->height, 512);
  EXPECT_EQ(image->pixels.size(), 512u * 512 * 3);
  // Not a blank decode: an icon has more than one colour.
  EXPECT_NE(std::adjacent_find(image->pixels.begin(), image->pixels.end(), std::not_equal_to<>()),
            image->pixels.end());
}

struct DecodeCase {
  const char* name;
  PngSpec spec;
  // The expected pixels, three bytes each, whatever the stored kind had.
  std::vector<std::uint8_t> rgb;
};

TEST(PngDecode, EveryKindOfPngBecomesRgb) {
  // At 5 × 4 the Adam7 passes have uneven sizes, so a pass put in the wrong place shows against
  // the smooth colours.
  RgbImage interlaced = gradient(5, 4);
  // Low depths are stretched to the full range: the byte 0x0F holds the 4-bit greys 0 and 15, and
  // 15 becomes 255. Palette indices are not stretched: 0x90 starts with the bit pairs 10 and 01,
  // so entries 2 and 1. At 16 bits 0x8080 becomes 128.
  const DecodeCase cases[] = {
      {"grey 8-bit",
       {.width = 2, .color_type = PNG_COLOR_TYPE_GRAY, .data = {0, 200}},
       {0, 0, 0, 200, 200, 200}},
      {"grey 4-bit",
       {.width = 2, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 4, .data = {0x0F}},
       {0, 0, 0, 255, 255, 255}},
      {"grey 16-bit",
       {.width = 2, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 16, .data = {0x80, 0x80, 0xff, 0xff}},
       {128, 128, 128, 255, 255, 255}},
      {"grey with alpha: alpha dropped",
       {.width = 2, .color_type = PNG_COLOR_TYPE_GRAY_ALPHA, .data = {100, 0, 50, 255}},
       {100, 100, 100, 50, 50, 50}},
      {"palette with a transparent entry",
       {.width = 2,
        .color_type = PNG_COLOR_TYPE_PALETTE,
        .data = {1, 0},
        .palette = {{255, 0, 0}, {0, 0, 255}},
        .trans = {0}},
       {0, 0, 255, 255, 0, 0}},
      {"palette 2-bit",
       {.width = 2,
        .color_type = PNG_COLOR_TYPE_PALETTE,
        .bit_depth = 2,
        .data = {0x90},
        .palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}},
       {70, 80, 90, 40, 50, 60}},
      {"RGBA: colours kept under any alpha, not blended",
       {.width = 2, .color_type = PNG_COLOR_TYPE_RGB_ALPHA, .data = {10, 20, 30, 0, 200, 100, 50, 128}},
       {10, 20, 30, 200, 100, 50}},
      {"RGB 16-bit: high bytes, not read as linear light",
       {.width = 2,
        .bit_depth = 16,
        .data = {0xff, 0xff, 0x80, 0x80, 0x00, 0x00, 0x01, 0x01, 0x40, 0x40, 0xc0, 0xc0}},
       {255, 128, 0, 1, 64, 192}},
      {"RGBA 16-bit: alpha dropped",
       {.width = 2,
        .color_type = PNG_COLOR_TYPE_RGB_ALPHA,
        .bit_depth = 16,
        .data = {0x80, 0x80, 0, 0, 0xff, 0xff, 0, 0, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x80, 0x00}},
       {128, 0, 255, 64, 64, 64}},
      {"RGB interlaced",
       {.width = 5, .height = 4, .data = interlaced.pixels, .interlaced = true},
       interlaced.pixels},
  };
  for (const auto& c : cases) {
    const auto image = decode_png(write_png(c.spec));
    // Stops here because the lines below look inside the result.
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width, c.spec.width) << c.name;
    EXPECT_EQ(image->height, c.spec.height) << c.name;
    EXPECT_EQ(image->pixels, c.rgb) << c.name;
  }
}

TEST(PngDecode, DamagedBytesGiveNothing) {
  const std::string icon = test::read_bytes(homebrew_icon());
  const std::size_t idat = icon.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::string bad_crc = icon;
  // The chunk's data starts four bytes after its name, so this flips bits 16 bytes into the
  // compressed stream and leaves the stored checksum as it was.
  bad_crc[idat + 20] = static_cast<char>(bad_crc[idat + 20] ^ 0x5a);
  std::string bad_header = icon;
  // The width is at bytes 16 to 19, after the 8-byte signature and the length and name of the
  // header chunk.
  bad_header[16] = 0x7f;  // width beyond what PNG allows, with the old CRC
  // The cuts follow the layout of a PNG: 8 bytes of signature, then 25 of header chunk, which
  // makes 33. The closing chunk takes 12 bytes, and 16 more reach back into the chunk before it. A
  // partly decoded picture counts as none.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"text", "this is not a picture"},
      {"signature only", icon.substr(0, 8)},
      {"header only", icon.substr(0, 33)},
      {"cut in the image data", icon.substr(0, icon.size() / 2)},
      {"image data without its end", icon.substr(0, icon.size() - 12 - 16)},
      {"image data with a wrong checksum", bad_crc},
      {"damaged header", bad_header},
      {"JPEG", encode_jpeg(gradient(8, 8), 80)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(decode_png(bytes)) << name;
}

TEST(PngDecode, RefusesHugePictures) {
  // 72 megapixels of 1-bit grey is 9 MB raw and a few kilobytes stored: cheap to write, but
  // decoding it would take 288 MB.
  auto bilevel = [](int width, int height) {
    return write_png({.width = width, .height = height, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1});
  };
  const std::string huge = bilevel(9000, 8000);
  // The small file shows that it is the size in pixels that gets the picture refused, not the
  // number of bytes.
  ASSERT_LT(huge.size(), 200'000u);
  EXPECT_FALSE(decode_png(huge));
  // The same kind of picture of a sane size decodes.
  const auto small = decode_png(bilevel(900, 800));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixels, std::vector<std::uint8_t>(900u * 800 * 3, 0));
}

// ---- lanczos_resize ---------------------------------------------------------------------------

TEST(LanczosResize, FlatColourStaysFlatAtEverySize) {
  struct Sizes {
    int in_w, in_h, out_w, out_h;
  };
  const Sizes cases[] = {
      {1, 1, 7, 5},    {7, 5, 1, 1},     {13, 9, 13, 4},   {13, 9, 5, 9},   {40, 30, 16, 45},
      {3, 200, 200, 3}, {192, 108, 160, 90}, {64, 64, 128, 128}, {100, 7, 33, 170}, {2, 2, 2, 2},
  };
  using Colour = std::array<std::uint8_t, 3>;
  // The weights for an output pixel have to add up to one. A sum of 0.99 would pull 250 down to
  // about 247, so the comparison is exact, and 0 and 255 cover both ends of the range.
  for (const auto colour : {Colour{17, 128, 250}, Colour{0, 255, 1}}) {
    for (const auto& s : cases) {
      const RgbImage out = lanczos_resize(filled(s.in_w, s.in_h, colour), s.out_w, s.out_h);
      const std::string name = std::to_string(s.in_w) + "x" + std::to_string(s.in_h) + " -> " +
                               std::to_string(s.out_w) + "x" + std::to_string(s.out_h);
      EXPECT_EQ(out.width, s.out_w) << name;
      EXPECT_EQ(out.height, s.out_h) << name;
      EXPECT_EQ(out.pixels, filled(s.out_w, s.out_h, colour).pixels) << name;
    }
  }
}

// One row (or one column) of grey levels, and back.
RgbImage strip(const std::vector<int>& levels, bool vertical) {
  const int n = static_cast<int>(levels.size());
  RgbImage image{vertical ? 1 : n, vertical ? n : 1, {}};
  for (int v : levels) image.pixels.insert(image.pixels.end(), 3, static_cast<std::uint8_t>(v));
  return image;
}

std::vector<int> levels_of(const RgbImage& image) {
  std::vector<int> levels;
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    // Grey has to stay grey, so the three channels must go through the same arithmetic.
    EXPECT_TRUE(image.pixels[i] == image.pixels[i + 1] && image.pixels[i] == image.pixels[i + 2])
        << "grey at " << i / 3;
    levels.push_back(image.pixels[i]);
  }
  return levels;
}

// The other side stays at one pixel, so one axis is tested at a time, and the same numbers must
// come out across and down.
std::vector<int> resize_strip(const std::vector<int>& levels, int size, bool vertical) {
  const RgbImage out = lanczos_resize(strip(levels, vertical), vertical ? 1 : size, vertical ? size : 1);
  EXPECT_EQ(out.width * out.height, size);
  return levels_of(out);
}

TEST(LanczosResize, KnownValuesOfTheKernel) {
  // Worked out by hand from sinc(x)·sinc(x/3) with pixel centres at (i + 0.5) · scale; the
  // shrinking case only comes out like this when the kernel is widened by the scale.
  struct Case {
    std::vector<int> in;
    std::vector<int> out;
  };
  // In the last case the first output centre lies at 1.0, between the first two inputs. With the
  // kernel widened by 2 the distances are 0.25, 0.25, 0.75 and 1.25, the weights 0.890, 0.890,
  // 0.270 and -0.133. The two bright inputs hold 0.137 of 1.918, and 255 times that is 18. In the
  // first case the outer pixels overshoot below 0 and above 255 and are clamped.
  const Case cases[] = {
      {{0, 255}, {0, 59, 196, 255}},
      {{0, 0, 0, 255, 255, 255}, {0, 10, 245, 255}},
      {{0, 0, 255, 255}, {18, 237}},
  };
  for (bool vertical : {false, true})
    for (const auto& c : cases) {
      const auto out = resize_strip(c.in, static_cast<int>(c.out.size()), vertical);
      ASSERT_EQ(out.size(), c.out.size());
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], c.out[i], 1) << "pixel " << i << " of " << c.in.size() << " -> " << c.out.size()
                                         << (vertical ? " down" : " across");
    }
}

TEST(LanczosResize, LinesAndEdgesKeepTheirPlace) {
  // A one-pixel line in the middle stays in the middle, and a step edge stays halfway, in both
  // directions and at every scale; a shift of half a pixel would break the mirror symmetry.
  std::vector<int> line(9, 0);
  line[4] = 255;
  const std::vector<int> edge = {0, 0, 0, 0, 255, 255, 255, 255};
  for (bool vertical : {false, true}) {
    for (int size : {27, 18, 12, 9, 5, 3, 2}) {
      const auto out = resize_strip(line, size, vertical);
      const std::string name = "line 9 -> " + std::to_string(size) + (vertical ? " down" : " across");
      for (int i = 0; i < size; ++i) EXPECT_NEAR(out[i], out[size - 1 - i], 1) << name << " at " << i;
      const int peak = static_cast<int>(std::max_element(out.begin(), out.end()) - out.begin());
      // An even size has two middle pixels of nearly the same level, and either may be the peak:
      // for 18, index 8 or 9 gives a difference of 1. For an odd size the peak has to be the
      // middle itself.
      EXPECT_LE(std::abs(2 * peak - (size - 1)), 1) << name;
    }
    for (int size : {32, 16, 13, 6, 5, 4, 3}) {
      const auto out = resize_strip(edge, size, vertical);
      const std::string name = "edge 8 -> " + std::to_string(size) + (vertical ? " down" : " across");
      // Mirrored pixels add up to 255 because the edge is its own negative when turned round; the
      // tolerance of 2 allows one for the rounding of each. The middle pixel of an odd size, such
      // as index 6 of 13, lies on the step itself, so neither comparison with the half level takes
      // it.
      for (int i = 0; i < size; ++i) {
        EXPECT_NEAR(out[i] + out[size - 1 - i], 255, 2) << name << " at " << i;
        // The ringing next to the edge is clamped, never wrapped round.
        if (2 * i + 1 < size) {
          EXPECT_LT(out[i], 128) << name << " at " << i;
        } else if (2 * i + 1 > size) {
          EXPECT_GT(out[i], 127) << name << " at " << i;
        }
      }
    }
  }
}

TEST(LanczosResize, UpscalingFollowsThePicture) {
  // The banner stretches a picture that is too low; the stretched picture keeps its layout.
  // The gradient is nearly linear, so each output pixel should carry the gradient's value at
  // its own centre mapped back into the picture.
  const RgbImage out = lanczos_resize(gradient(16, 9), 48, 40);
  ASSERT_EQ(out.width, 48);
  ASSERT_EQ(out.height, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) {
      // The centre of column 0 maps to -0.33 and that of column 47 to 15.33, both outside the
      // picture's pixel centres 0 to 15, so they are held to the edge value.
      const double u = std::clamp((x + 0.5) * 16 / 48 - 0.5, 0.0, 15.0) / 15;
      const double v = std::clamp((y + 0.5) * 9 / 40 - 0.5, 0.0, 8.0) / 8;
      const double expected[] = {40 + 160 * u, 30 + 180 * v, 200 - 100 * u};
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel(out, x, y)[c], expected[c], 6) << x << "," << y << " channel " << c;
    }
}

TEST(LanczosResize, ShrinkingACheckerboardGivesGrey) {
  // Fine detail averages out instead of aliasing into patterns.
  RgbImage board{64, 48, {}};
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) board.pixels.insert(board.pixels.end(), 3, (x + y) % 2 ? 255 : 0);
  // Sizes that do not divide 64 and 48 evenly, where picking single pixels would show up as bands
  // of black and white.
  for (auto [w, h] : {std::pair{10, 7}, {7, 10}, {5, 5}, {21, 13}, {3, 3}}) {
    const RgbImage out = lanczos_resize(board, w, h);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
      EXPECT_NEAR(out.pixels[i], 127.5, 6) << w << "x" << h << " byte " << i;
  }
}

TEST(LanczosResize, RefusesEmptySizesAndMalformedPictures) {
  const RgbImage good = filled(4, 4, {1, 2, 3});
  RgbImage short_buffer = good;
  // One byte short, 47 of 48: the size has to be checked against the buffer, or the last pixel
  // would be read past its end.
  short_buffer.pixels.pop_back();
  EXPECT_THROW(lanczos_resize(good, 0, 4), std::invalid_argument);
  EXPECT_THROW(lanczos_resize(good, 4, -1), std::invalid_argument);
  EXPECT_THROW(lanczos_resize(RgbImage{}, 4, 4), std::invalid_argument);
  EXPECT_THROW(lanczos_resize(short_buffer, 2, 2), std::invalid_argument);
}

// ---- encode_jpeg ------------------------------------------------------------------------------

TEST(JpegEncode, DecodesBackToTheSamePicture) {
  // 37 × 23 leaves partly filled blocks at the right and bottom, and the sides of one pixel leave
  // hardly any block at all.
  for (auto [w, h] : {std::pair{37, 23}, {16, 16}, {1, 1}, {300, 1}, {1, 300}}) {
    const RgbImage in = gradient(w, h);
    const std::string jpeg = encode_jpeg(in, 88);
    // The markers that open and close a JPEG stream.
    ASSERT_TRUE(jpeg.starts_with("\xff\xd8") && jpeg.ends_with("\xff\xd9")) << w << "x" << h;
    const RgbImage out = decode_jpeg(jpeg);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    long total = 0;
    for (std::size_t i = 0; i < in.pixels.size(); ++i) {
      const int d = std::abs(in.pixels[i] - out.pixels[i]);
      EXPECT_LE(d, 24) << w << "x" << h << " byte " << i;
      total += d;
    }
    // The limit for a single byte is loose because of the compression; the average is what catches
    // a shift of the whole picture or swapped channels.
    EXPECT_LT(static_cast<double>(total) / in.pixels.size(), 3.0) << w << "x" << h;
  }
}

TEST(JpegEncode, QualityIsUsed) {
  RgbImage noise{64, 64, {}};
  std::uint32_t seed = 12345;
  for (int i = 0; i < 64 * 64 * 3; ++i) {
    // Unsigned arithmetic wraps, and the fixed seed gives the same noise on each run. The top byte
    // is used because the low bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    noise.pixels.push_back(static_cast<std::uint8_t>(seed >> 24));
  }
  // Noise has hardly anything to compress, so the size follows the quality closely; a quality that
  // is ignored would give two equal sizes.
  EXPECT_LT(encode_jpeg(noise, 30).size() * 2, encode_jpeg(noise, 95).size());
}

// Quality runs from 1 to 100, so the values just outside are tried. Errors here are
// std::runtime_error, while lanczos_resize throws std::invalid_argument.
TEST(JpegEncode, RefusesBadInput) {
  const RgbImage good = filled(4, 4, {1, 2, 3});
  RgbImage short_buffer = good;
  short_buffer.pixels.pop_back();
  EXPECT_THROW(encode_jpeg(good, 0), std::runtime_error);
  EXPECT_THROW(encode_jpeg(good, 101), std::runtime_error);
  EXPECT_THROW(encode_jpeg(RgbImage{}, 88), std::runtime_error);
  EXPECT_THROW(encode_jpeg(short_buffer, 88), std::runtime_error);
}

// ---- base64 -----------------------------------------------------------------------------------

TEST(Base64, KnownVectors) {
  // The last case gives its length because the text starts with a zero byte. 00 FF FE splits into
  // 0, 15, 63 and 62, which reaches the last two letters of the alphabet.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string_view("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << text;
}

TEST(Base64, LongInputIsOneUnbrokenText) {
  // Longer than any piece the encoder works in, and not a multiple of three: no line breaks and
  // no padding but at the very end.
  for (std::size_t n : {3u * 16384u, 3u * 16384u + 1u, 200'000u}) {
    std::string bytes(n, '\0');
    // The second term moves the pattern on every 251 bytes, so that it does not repeat every 256
    // and a piece left out or done twice shows.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string text = base64(bytes);
    // Each started group of three bytes gives four letters: 49 153 bytes are 16 385 groups and 65
    // 540 letters.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4) << n;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << n;
    // Without padding find returns npos, the largest value there is, which passes too.
    EXPECT_GE(text.find('='), text.size() - 2) << n;
    EXPECT_EQ(unbase64(text), bytes) << n;
  }
}

// ---- picture_data_url -------------------------------------------------------------------------

TEST(PictureDataUrl, ScaledToTheWidthKeepingTheShape) {
  TempDir temp;
  struct Case {
    int width, height, max_width, out_width, out_height;
  };
  // The height follows the width in whole numbers: 3 × 1600 / 1601 is 2.998 and becomes 2, and 1 ×
  // 1600 / 3000 would become 0 and is raised to 1.
  const Case cases[] = {
      {1920, 1080, 1600, 1600, 900},  // the key art
      {1000, 562, 1600, 1000, 562},   // narrower: kept as it is
      {1600, 900, 1600, 1600, 900},   // exactly as wide
      {1601, 3, 1600, 1600, 2},       // the height rounded down
      {3000, 1, 1600, 1600, 1},       // but never below one pixel
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    const fs::path file = temp / (name + ".png");
    test::write_bytes(file, png_of(gradient(c.width, c.height)));
    const RgbImage out = picture_of(picture_data_url(file, c.max_width));
    EXPECT_EQ(out.width, c.out_width) << name;
    EXPECT_EQ(out.height, c.out_height) << name;
  }
}

TEST(PictureDataUrl, KeyArtKeepsItsColoursInPlace) {
  TempDir temp;
  // Red on the left, blue on the right, green along the bottom.
  const std::array<std::uint8_t, 3> red = {220, 20, 20}, green = {20, 220, 20}, blue = {20, 20, 220};
  RgbImage art{1920, 1080, {}};
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      const auto& colour = y >= 900 ? green : x >= 960 ? blue : red;
      art.pixels.insert(art.pixels.end(), colour.begin(), colour.end());
    }
  test::write_bytes(temp / "pic0.png", png_of(art));
  const RgbImage out = picture_of(picture_data_url(temp / "pic0.png", 1600));
  ASSERT_EQ(out.width, 1600);
  ASSERT_EQ(out.height, 900);
  // The picture shrinks by 5/6, which puts the seams at x = 800 and y = 750. The probes stay well
  // away from them, because resizing and JPEG both mix colours there.
  const std::pair<std::pair<int, int>, std::array<int, 3>> probes[] = {
      {{200, 200}, {220, 20, 20}}, {{1400, 200}, {20, 20, 220}}, {{800, 850}, {20, 220, 20}}};
  for (const auto& [at, colour] : probes)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(pixel(out, at.first, at.second)[c], colour[c], 12) << at.first << "," << at.second;
}

TEST(PictureDataUrl, RealIconAsAnIcon) {
  const std::string url = picture_data_url(homebrew_icon(), 128);
  const RgbImage out = picture_of(url);
  EXPECT_EQ(out.width, 128);
  EXPECT_EQ(out.height, 128);
}

TEST(PictureDataUrl, EmptyTextForAnythingButAPicture) {
  TempDir temp;
  const std::string icon = test::read_bytes(homebrew_icon());
  test::write_bytes(temp / "text.png", "not a picture");
  test::write_bytes(temp / "empty.png", "");
  test::write_bytes(temp / "cut.png", icon.substr(0, icon.size() / 3));
  test::write_bytes(temp / "good.png", icon);
  fs::create_directories(temp / "folder.png");
  // Each of these ends in an empty text and not in an exception, so a caller has one case to
  // handle. The last one is a good picture with a width of 0.
  const std::pair<fs::path, int> cases[] = {
      {temp / "missing.png", 128}, {temp / "text.png", 128}, {temp / "empty.png", 128},
      {temp / "cut.png", 128},     {temp / "folder.png", 128}, {temp / "good.png", 0},
  };
  for (const auto& [file, width] : cases) EXPECT_EQ(picture_data_url(file, width), "") << file << " " << width;
}

TEST(PictureDataUrl, RefusesOversizedFiles) {
  // A valid PNG with padding after it: only the file's size tells the two apart.
  TempDir temp;
  constexpr std::uintmax_t LIMIT = 64ull * 1024 * 1024;
  // The limit itself is still accepted and one byte more is not.
  for (const auto& [size, readable] : {std::pair{LIMIT, true}, {LIMIT + 1, false}}) {
    const fs::path file = temp / ("padded" + std::to_string(size) + ".png");
    test::write_bytes(file, png_of(gradient(8, 8)));
    fs::resize_file(file, size);  // sparse: costs no disk
    EXPECT_EQ(!picture_data_url(file, 128).empty(), readable) << size;
  }
}

TEST(PictureDataUrl, SameFileIsNotDecodedAgainButAChangedOneIs) {
  TempDir temp;
  const fs::path file = temp / "pic0.png";
  const std::string red = png_of(filled(64, 32, {230, 10, 10}));
  test::write_bytes(file, red);
  // Kept so that the time can be put back after later writes, each of which moves it.
  const auto stamp = fs::last_write_time(file);
  const std::string first = picture_data_url(file, 1600);
  ASSERT_GT(pixel(picture_of(first), 10, 10)[0], 200);

  // The same size and time: taken as the same file, so the cached picture comes back although
  // the bytes are now garbage.
  test::write_bytes(file, std::string(red.size(), 'x'));
  fs::last_write_time(file, stamp);
  EXPECT_EQ(picture_data_url(file, 1600), first);
  // The width is part of the key: another width reads the file again.
  EXPECT_EQ(picture_data_url(file, 32), "");

  // A new time: read again.
  fs::last_write_time(file, stamp + std::chrono::seconds(2));
  // The older picture is not handed out in place of one that can no longer be read.
  EXPECT_EQ(picture_data_url(file, 1600), "");

  // A new size (the time put back): read again.
  const std::string blue = png_of(filled(80, 20, {10, 10, 230}));
  // With the time put back, the size alone tells this file from the first one, so equal sizes
  // would bring the red picture back.
  ASSERT_NE(blue.size(), red.size());
  test::write_bytes(file, blue);
  fs::last_write_time(file, stamp);
  const RgbImage out = picture_of(picture_data_url(file, 1600));
  EXPECT_EQ(out.width, 80);
  EXPECT_GT(pixel(out, 10, 10)[2], 200);
}

TEST(PictureDataUrl, SafeFromManyThreads) {
  TempDir temp;
  test::write_bytes(temp / "art.png", png_of(gradient(400, 300)));
  test::write_bytes(temp / "icon.png", png_of(gradient(200, 200)));
  // Sized before the threads start, so the elements do not move and each thread writes to its own
  // without a lock.
  std::vector<std::string> urls(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      urls[i] = i % 2 ? picture_data_url(temp / "icon.png", 128) : picture_data_url(temp / "art.png", 300);
    });
  // The texts are read after the threads have ended.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    ASSERT_FALSE(urls[i].empty()) << i;
    // Even numbers asked for the art and odd ones for the icon, so urls[0] and urls[1] stand for
    // the two; a cache that mixed up its entries would differ here.
    EXPECT_EQ(urls[i], urls[i % 2]) << i;
  }
  EXPECT_EQ(picture_of(urls[0]).width, 300);
  EXPECT_EQ(picture_of(urls[1]).width, 128);
}

// ---- The classic window's banner -------------------------------------------------------------

constexpr Rgb BG{0x0a, 0x0e, 0x11};

TEST(Banner, MaskIsTheLargerOfTheTwoRampsTruncated) {
  const int w = 1000, h = 170;
  const auto mask = banner_mask(w, h);
  ASSERT_EQ(mask.size(), static_cast<std::size_t>(w * h));
  struct Case {
    int x, y;
    int level;
  };
  // The left ramp falls from 235 to 85 over three quarters of the width, 0.2 per pixel here. The
  // bottom ramp starts at 55 % of the height, at 93.5, and climbs to 120 at 170: row 169 gives
  // 75.5 / 76.5 × 120 = 118.4. It matters just where it exceeds the left one.
  const Case cases[] = {
      {0, 0, 235},      // the left edge
      {1, 0, 234},      // 234.8: truncated, not rounded
      {375, 0, 160},    // half way to three quarters
      {750, 0, 85},     // three quarters of the width
      {999, 0, 85},     // and to the right of it
      {999, 93, 85},    // the upper 55 % is not darkened from below
      {999, 94, 85},    // 0.78 from below
      {999, 169, 118},  // 118.4 at the bottom row
      {0, 169, 235},    // the left edge stays darker than the bottom ramp
  };
  for (const auto& c : cases) EXPECT_EQ(mask[static_cast<std::size_t>(c.y * w + c.x)], c.level) << c.x << "," << c.y;
}

TEST(Banner, ALowPictureIsStretchedToTheBannerAndBlendedTowardTheBackground) {
  // 100 × 50 scaled to 200 wide would be 100 high: stretched to 170.
  const RgbImage out = banner_image(filled(100, 50, {200, 100, 50}), 200, 170, BG);
  ASSERT_EQ(out.width, 200);
  ASSERT_EQ(out.height, 170);
  // The level is the share of the background out of 255: red is (200 × 20 + 10 × 235) / 255 =
  // 24.9, rounded to 25. The mask drops fractions, but the blend rounds.
  EXPECT_EQ(pixel(out, 0, 0), (std::array<int, 3>{25, 21, 20}));  // level 235
}

TEST(Banner, ATallPictureGivesTheBandAtFortyTwoHundredthsOfTheSpareHeight) {
  // Grey rows numbered from the top: 300 rows at the banner's width, so no resampling; the band
  // of 100 rows starts at 200 × 0.42 = 84.
  RgbImage picture{100, 300, {}};
  // Rows from 256 on wrap round to 0, but the band ends at row 183, so its grey levels name their
  // rows without doubt.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 100; ++x) picture.pixels.insert(picture.pixels.end(), 3, static_cast<std::uint8_t>(y));
  const RgbImage out = banner_image(picture, 100, 100, BG);
  EXPECT_EQ(pixel(out, 99, 0), (std::array<int, 3>{59, 61, 62}));     // row 84 at level 85
  EXPECT_EQ(pixel(out, 99, 99), (std::array<int, 3>{104, 105, 107}));  // row 183 on the bottom row, level 117
}

TEST(Banner, GradientWithoutArtwork) {
  EXPECT_EQ(banner_gradient(0, 170), (Rgb{5, 10, 14}));
  // Row 168 of 170 has the end colour already. Half way, green and blue would be 16.5 and 20.5 and
  // come out as 16 and 20.
  EXPECT_EQ(banner_gradient(168, 170), (Rgb{11, 23, 27}));
  EXPECT_EQ(banner_gradient(84, 170), (Rgb{8, 16, 20}));
}

TEST(Banner, CacheReadsAPictureOncePerFolderAndSize) {
  TempDir game;
  const fs::path picture = game / "sce_sys" / "pic0.png";
  fs::create_directories(picture.parent_path());
  test::write_bytes(picture, write_png({.width = 4, .height = 2, .data = std::vector<std::uint8_t>(24, 90)}));

  BannerCache cache;
  // An empty path is asked for first and must not keep the real folder below from being read.
  EXPECT_FALSE(cache.get({}, 40, 17, BG)) << "no game folder: no artwork";
  ASSERT_TRUE(cache.get(game.path(), 40, 17, BG));
  EXPECT_EQ(cache.get(game.path(), 40, 17, BG)->width, 40);

  // The same folder and size are not read again; another size is.
  fs::remove(picture);
  EXPECT_TRUE(cache.get(game.path(), 40, 17, BG)) << "kept";
  EXPECT_FALSE(cache.get(game.path(), 41, 17, BG)) << "read again: the picture is gone";

  // A failed read is kept too, until the size or folder changes.
  test::write_bytes(picture, "not a png");
  // Size 40 × 17 was found before, yet now it fails: just the latest request is kept, and the one
  // for width 41 took its place. This makes the failed read the kept entry.
  EXPECT_FALSE(cache.get(game.path(), 40, 17, BG));
  test::write_bytes(picture, write_png({.width = 4, .height = 2, .data = std::vector<std::uint8_t>(24, 90)}));
  EXPECT_FALSE(cache.get(game.path(), 40, 17, BG)) << "not retried at the same size";
  // The height alone makes it a new request, and the repaired picture is found.
  EXPECT_TRUE(cache.get(game.path(), 40, 18, BG));
}

}  // namespace
}  // namespace trvs
