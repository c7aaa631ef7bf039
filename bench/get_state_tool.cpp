// Times get_state of the web window's host object over a game dump whose pictures are given (a
// key art and an icon): the first call of this process, with no picture kept yet, and the calls
// after it, which find both pictures kept. Then, for the figures' sake, how the pictures' work
// splits up (read, decode, resize, encode, Base64), done directly so that nothing is kept.
// bench/state_vs_convert.sh runs it in new processes and compares with ImageMagick's convert.
//
// Usage: get_state_tool <work folder> <key art png> <icon png> <repeats>
// Lays out <work folder>/dump (eboot.bin, param.sfo, the two pictures in sce_sys) and a user
// folder <work folder>/user whose launcher.json names the dump, then prints "name value" lines:
// milliseconds of the first call, of the repeats (best and median), wall and processor time, of
// each split, and the sizes of the pictures that the state carries.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogue.hpp"
#include "core/identity.hpp"
#include "core/images.hpp"
#include "core/settings.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/sfo_writer.hpp"
#include "support/files.hpp"
#include "web/api.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using trvs::web::Json;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process so far, in milliseconds: on a busy machine the wall time
// also counts the waits for a processor, this does not.
double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The bytes behind "data:image/jpeg;base64,"; nothing for any other text.
std::optional<std::string> jpeg_of(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  if (!url.starts_with(prefix)) return std::nullopt;
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = prefix.size(); i < url.size(); ++i) {
    const auto at = alphabet.find(url[i]);
    if (at == std::string::npos) break;  // padding
    bits = (bits << 6) | static_cast<unsigned>(at);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// Width and height from a JPEG's frame header; nothing when there is none.
std::optional<std::pair<int, int>> jpeg_size(const std::string& jpeg) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 9 < jpeg.size()) {
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned marker = byte(at + 1);
    const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return std::make_pair((byte(at + 7) << 8) | byte(at + 8), (byte(at + 5) << 8) | byte(at + 6));
    at += 2 + length;
  }
  return std::nullopt;
}

// "WxH" of the JPEG inside a data URL, or a word saying what it is instead.
std::string url_size(const std::string& url) {
  if (url.empty()) return "empty";
  auto jpeg = jpeg_of(url);
  if (!jpeg) return "not-jpeg";
  auto size = jpeg_size(*jpeg);
  if (!size) return "bad-jpeg";
  return std::to_string(size->first) + "x" + std::to_string(size->second);
}

// One picture's work step by step, as picture_data_url does it, in milliseconds.
void print_split(const std::string& name, const fs::path& file, int max_width) {
  auto start = Clock::now();
  const std::string bytes = trvs::read_prefix(file, std::size_t(64) << 20);
  const double read = ms_since(start);
  start = Clock::now();
  auto image = trvs::decode_png(bytes);
  const double decode = ms_since(start);
  if (!image) throw std::runtime_error("cannot decode " + file.string());
  double resize = 0;
  if (image->width > max_width) {
    start = Clock::now();
    const int height = static_cast<int>(static_cast<long long>(image->height) * max_width / image->width);
    *image = trvs::lanczos_resize(*image, max_width, std::max(height, 1));
    resize = ms_since(start);
  }
  start = Clock::now();
  const std::string jpeg = trvs::encode_jpeg(*image, 88);
  const double encode = ms_since(start);
  start = Clock::now();
  const std::string text = trvs::base64(jpeg);
  const double base64 = ms_since(start);
  std::printf("split_%s read %.2f decode %.2f resize %.2f encode %.2f base64 %.2f\n", name.c_str(), read,
              decode, resize, encode, base64);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: get_state_tool <work folder> <key art png> <icon png> <repeats>\n";
    return 2;
  }
  try {
    const fs::path work = fs::absolute(argv[1]);
    const fs::path art = fs::absolute(argv[2]);
    const fs::path icon = fs::absolute(argv[3]);
    const int repeats = std::max(1, std::atoi(argv[4]));

    // The process's folders are fixed at the first use of startup(): name the user folder first.
    const fs::path user = work / "user";
    ::setenv("TRVS_USER_DIR", user.c_str(), 1);
    const fs::path dump = work / "dump";
    if (!fs::exists(dump / "sce_sys" / "pic0.png")) {
      trvs::test::make_dump(dump, {.sfo = trvs::test::game_sfo(), .languages = {"english"}});
      fs::copy_file(art, dump / "sce_sys" / "pic0.png", fs::copy_options::overwrite_existing);
      fs::copy_file(icon, dump / "sce_sys" / "icon0.png", fs::copy_options::overwrite_existing);
    }
    fs::create_directories(user);
    trvs::save_launcher(trvs::Settings{{"game_dir", trvs::path_text(dump)}});
    trvs::LANG.set("en");

    trvs::web::ApiServices services;  // no room module, nothing opened
    services.open_folder = [](const fs::path&, const trvs::platform::OpenFailed&) {};
    services.open_url = [](const std::string&, const trvs::platform::OpenFailed&) {};
    services.exit_for_update = [] {};
    auto api = trvs::web::Api::make(services);

    auto start = Clock::now();
    double cpu = cpu_ms();
    const Json first = api->get_state();
    const double cold = ms_since(start);
    const double cold_cpu = cpu_ms() - cpu;

    std::vector<double> cached, cached_cpu;
    for (int i = 0; i < repeats; ++i) {
      start = Clock::now();
      cpu = cpu_ms();
      const Json again = api->get_state();
      cached.push_back(ms_since(start));
      cached_cpu.push_back(cpu_ms() - cpu);
      if (again["art"] != first["art"] || again["icon"] != first["icon"])
        throw std::runtime_error("a repeated get_state gave other pictures");
    }
    std::sort(cached.begin(), cached.end());
    std::sort(cached_cpu.begin(), cached_cpu.end());

    std::printf("cold_ms %.2f\n", cold);
    std::printf("cold_cpu_ms %.2f\n", cold_cpu);
    std::printf("cached_best_ms %.3f\n", cached.front());
    std::printf("cached_median_ms %.3f\n", cached[cached.size() / 2]);
    std::printf("cached_cpu_best_ms %.3f\n", cached_cpu.front());
    std::printf("art %s %zu\n", url_size(first["art"].get<std::string>()).c_str(),
                first["art"].get<std::string>().size());
    std::printf("icon %s %zu\n", url_size(first["icon"].get<std::string>()).c_str(),
                first["icon"].get<std::string>().size());
    std::printf("game_ok %s\n", first["game"]["ok"].get<bool>() ? "true" : "false");
    print_split("art", art, 1600);
    print_split("icon", icon, 128);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "get_state_tool: " << e.what() << "\n";
    return 1;
  }
}
