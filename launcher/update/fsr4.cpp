/*
 * Builds the fixed list of file names once, compares it with a folder and fetches what is absent.
 * A download creates the folder, asks which names are missing, and streams each one through the
 * HTTP client to disk before reporting progress. No record of past downloads is kept: the folder's
 * contents alone decide, so calling again after a failure continues with the files still missing.
 */
#include "update/fsr4.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/platform.hpp"
#include "support/files.hpp"
#include "update/http.hpp"

#ifndef TRVS_FSR4_BASE
#define TRVS_FSR4_BASE ""
#endif

namespace trvs::fsr4 {

namespace {

// Three shared files, then 31 per model: 3 of its own and, for each of the 2 tiers, pre, post and
// 12 passes. That gives 3 + 6 * (3 + 2 * 14) = 189.
std::vector<std::string> make_files() {
  std::vector<std::string> names = {"LICENSE-FSR4-v07.txt", "rcas.spv", "spd_auto_exposure.spv"};
  for (std::string_view model : MODELS) {
    const std::string prefix = "fsr4_model_v07_i8_" + std::string(model);
    names.push_back(prefix + "_initializers.bin");
    names.push_back(prefix + "_pre_weights.bin");
    names.push_back(prefix + "_shader_manifest.json");
    for (std::string_view tier : TIERS) {
      const std::string stem = prefix + "_" + std::string(tier);
      names.push_back(stem + "_pre.spv");
      names.push_back(stem + "_post.spv");
      for (int pass = 1; pass <= 12; ++pass) names.push_back(stem + "_pass" + std::to_string(pass) + ".spv");
    }
  }
  return names;
}

std::string system_message() { return std::error_code(errno, std::generic_category()).message(); }

// One file: the body goes to "<name>.part" as it arrives, which then replaces the name, so an
// interrupted download never leaves a file that counts as present.
void fetch(const std::string& address, const fs::path& target) {
  fs::path part = target;
  part += ".part";
  // Truncating drops what an interrupted attempt left behind; a file restarts from its first byte.
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) throw IoError("cannot write " + path_text(part) + ": " + system_message());

  update::HttpRequest request;
  request.url = address;
  request.headers = {{"User-Agent", std::string(USER_AGENT)}};
  request.timeout = TIMEOUT;
  // An exception thrown in the sink stops the transfer, and http_get rethrows it here.
  update::http_get(request, {}, [&](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!out) throw IoError("cannot write " + path_text(part) + ": " + system_message());
  });
  // Closing flushes the last buffered bytes, so a full disk may show only now; this check must
  // come before the rename.
  out.close();
  if (!out) throw IoError("cannot write " + path_text(part) + ": " + system_message());

  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) throw IoError("cannot move " + path_text(part) + " to " + path_text(target) + ": " + ec.message());
}

}  // namespace

std::string base() {
  if (auto value = platform::get_env("TRVS_FSR4_BASE"); value && !value->empty()) return *value;
  return TRVS_FSR4_BASE;
}

bool offered() { return !base().empty(); }

const std::vector<std::string>& files() {
  static const std::vector<std::string> names = make_files();
  return names;
}

std::vector<std::string> missing(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& name : files()) {
    std::error_code ec;
    const fs::path path = folder / text_path(name);
    // On failure file_size returns the largest value, which passes "> 0"; only the final test of
    // ec catches that.
    const bool present = fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
    if (!present) out.push_back(name);
  }
  return out;
}

int download(const fs::path& folder, const Progress& progress) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw IoError("cannot create " + path_text(folder) + ": " + ec.message());

  const std::vector<std::string> todo = missing(folder);
  if (todo.empty()) return 0;
  // Read once, so one run uses a single source. Names are appended without a separator, so the
  // value must bring its own trailing slash.
  const std::string source = base();
  if (source.empty())
    throw IoError("no download source for the FSR 4 files is configured (build setting or environment variable TRVS_FSR4_BASE)");

  const int total = static_cast<int>(todo.size());
  for (int done = 1; done <= total; ++done) {
    const std::string& name = todo[static_cast<std::size_t>(done - 1)];
    fetch(source + name, folder / text_path(name));
    if (progress) progress(done, total);
  }
  return total;
}

}  // namespace trvs::fsr4
