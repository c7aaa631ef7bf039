#include "update/self_update.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>

#include "core/identity.hpp"
#include "platform/files.hpp"
#include "platform/library.hpp"
#include "platform/platform.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "update/http.hpp"

namespace trvs::update {

const std::string_view RELEASES_PAGE = TRVS_RELEASES_PAGE;

std::string RELEASES_API() {
  auto env = platform::get_env("TRVS_RELEASES_API");
  return env && !env->empty() ? *env : std::string(TRVS_RELEASES_API);
}

bool offered() { return !RELEASES_API().empty(); }

namespace {

constexpr std::size_t CHUNK = 1048576;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string errno_text() { return std::strerror(errno); }

const nlohmann::json* field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_field(const nlohmann::json& object, const char* key) {
  const auto* v = field(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A whole number of bytes; 0 for anything else.
std::uint64_t size_field(const nlohmann::json& object) {
  const auto* v = field(object, "size");
  return v && v->is_number_integer() && v->get<std::int64_t>() >= 0 ? v->get<std::uint64_t>() : 0;
}

// The checksum as the feed gives it: present means it must be checked (download refuses a form
// it cannot check), so nothing here drops or mends it.
std::optional<std::string> digest_field(const nlohmann::json& object) {
  const auto* v = field(object, "digest");
  if (!v || v->is_null()) return std::nullopt;
  return v->is_string() ? v->get<std::string>() : v->dump();
}

}  // namespace

bool asset_matches(std::string_view name, std::string_view system) {
  constexpr std::string_view head = "TarvosRift-v";
  const std::string tail = "-" + std::string(system) + ".zip";
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return false;
  auto middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  return std::all_of(middle.begin(), middle.end(), [](char c) { return is_digit(c) || c == '.'; });
}

std::optional<Version> parse_version(std::string_view text) {
  constexpr std::string_view blank = " \t\n\r\f\v";
  auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blank) - first + 1);
  if (text.starts_with('v')) text.remove_prefix(1);
  Version v{};
  std::size_t count = 0;
  while (count < 3) {
    std::size_t digits = 0;
    long long n = 0;
    while (digits < text.size() && is_digit(text[digits])) {
      n = n * 10 + (text[digits] - '0');
      // A number that does not fit is no version this launcher can compare.
      if (n > 2147483647) return std::nullopt;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    v[count++] = static_cast<int>(n);
    text.remove_prefix(digits);
    if (text.empty()) break;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
  if (count < 2 || !text.empty()) return std::nullopt;
  return v;
}

void to_json(nlohmann::json& j, const Release& r) {
  j = nlohmann::json{{"version_tuple", r.version_tuple}, {"version", r.version}, {"page", r.page},
                     {"notes", r.notes}, {"url", r.url}, {"size", r.size}, {"name", r.name}};
  if (r.digest) j["digest"] = *r.digest;
}

void from_json(const nlohmann::json& j, Release& r) {
  if (!j.is_object()) throw FormatError("a release record must be an object");
  r = Release{};
  if (const auto* t = field(j, "version_tuple"); t && t->is_array() && t->size() == 3)
    for (std::size_t i = 0; i < 3; ++i)
      if ((*t)[i].is_number_integer()) r.version_tuple[i] = (*t)[i].get<int>();
  r.version = text_field(j, "version");
  r.page = text_field(j, "page");
  r.notes = text_field(j, "notes");
  r.url = text_field(j, "url");
  r.name = text_field(j, "name");
  r.size = size_field(j);
  r.digest = digest_field(j);
}

namespace {

// A true value as the feed's writers mean it: false, 0, "", [], {} and null are not.
bool truthy(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return (v.is_array() || v.is_object()) && !v.empty();
}

// The tag as text; a number tag ("tag_name": 1.5) is read as the text it shows.
std::string tag_text(const nlohmann::json& release) {
  const auto* v = field(release, "tag_name");
  if (!v || v->is_null()) return {};
  return v->is_string() ? v->get<std::string>() : v->dump();
}

}  // namespace

std::optional<Release> newest_release(const nlohmann::json& releases, std::string_view system) {
  std::optional<Release> best;
  if (!releases.is_array()) return best;
  for (const auto& release : releases) {
    if (!release.is_object()) continue;
    auto version = parse_version(tag_text(release));
    const auto* draft = field(release, "draft");
    if (!version || (draft && truthy(*draft))) continue;
    const nlohmann::json* asset = nullptr;
    if (const auto* assets = field(release, "assets"); assets && assets->is_array())
      for (const auto& a : *assets)
        // An asset without an address cannot be downloaded, whatever its name.
        if (a.is_object() && asset_matches(text_field(a, "name"), system) &&
            !text_field(a, "browser_download_url").empty()) {
          asset = &a;
          break;
        }
    if (!asset) continue;
    if (best && !(*version > best->version_tuple)) continue;
    Release r;
    r.version_tuple = *version;
    r.version = std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) + "." +
                std::to_string((*version)[2]);
    r.page = text_field(release, "html_url");
    // Only a web address is opened for the player: anything else from the feed (a program, a
    // file) would be started rather than shown.
    if (!r.page.starts_with("https://") && !r.page.starts_with("http://")) r.page = RELEASES_PAGE;
    r.notes = text_field(release, "body");
    r.url = text_field(*asset, "browser_download_url");
    r.size = size_field(*asset);
    r.name = text_field(*asset, "name");
    r.digest = digest_field(*asset);
    best = std::move(r);
  }
  return best;
}

std::optional<Release> newest_release(const nlohmann::json& releases) {
  return newest_release(releases, ASSET_SYSTEM);
}

std::optional<Release> check(std::string_view current, std::chrono::seconds timeout) {
  HttpRequest request{RELEASES_API(),
                      {{"User-Agent", std::string(USER_AGENT)}, {"Accept", "application/vnd.github+json"}},
                      timeout};
  std::string body;
  try {
    body = http_get_text(request);
  } catch (const HttpStatusError& e) {
    // The feed answers an exhausted quota with 403 (or 429) and a message such as "API rate
    // limit exceeded for ...": worth telling apart from a real refusal.
    if ((e.status == 403 || e.status == 429) && ascii_lower(e.body).find("rate limit") != std::string::npos)
      throw NetworkError(std::string("the release feed's rate limit was reached, try again later (") + e.what() + ")",
                         true);
    throw;
  }
  nlohmann::json feed;
  try {
    feed = nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    throw FormatError(e.what());
  }
  auto newest = newest_release(feed);
  const Version mine = parse_version(current).value_or(Version{});
  if (newest && newest->version_tuple > mine) return newest;
  return std::nullopt;
}

// ---- download ----

namespace {

void remove_quietly(const fs::path& path) {
  std::error_code ignore;
  fs::remove(path, ignore);
}

// The hex digits of a "sha256:" checksum (any case), in lower case; nothing for any other form.
std::optional<std::string> sha256_hex(std::string_view digest) {
  constexpr std::string_view head = "sha256:";
  if (digest.size() != head.size() + 64 || ascii_lower(std::string(digest.substr(0, head.size()))) != head)
    return std::nullopt;
  std::string hex = ascii_lower(std::string(digest.substr(head.size())));
  if (!std::all_of(hex.begin(), hex.end(), [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  return hex;
}

}  // namespace

fs::path download(const Release& release, const fs::path& folder, const Progress& progress,
                  std::chrono::seconds timeout) {
  // The name becomes a path: it must stay a plain file name inside the folder.
  const std::string& name = release.name;
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
    throw FormatError("unsafe file name for the update: " + name);
  // A checksum the feed gives but that cannot be checked refuses the release: installing it
  // unchecked is what the checksum is there to prevent.
  std::optional<std::string> expected_hex;
  if (release.digest && !(expected_hex = sha256_hex(*release.digest)))
    throw FormatError("the update's checksum cannot be checked: " + *release.digest);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw IoError("cannot create " + path_text(folder) + ": " + ec.message());
  const fs::path target = folder / text_path(name);
  fs::path part = target;
  part.replace_extension(".part");

  // Opened once the server has answered, so a refused request leaves no partial file.
  std::ofstream out;
  Sha256 sha;
  std::uint64_t done = 0, total = 0, received = 0;
  std::string pending;
  // A body longer than the release's size is read no further than one byte past it.
  const auto too_long = [&](std::uint64_t length) { return release.size != 0 && length > release.size; };
  const std::string too_long_text = "the download is larger than the update (" + std::to_string(release.size) + " bytes)";
  bool drop_part = false;
  auto write_chunk = [&](std::string_view chunk) {
    if (!out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())))
      throw IoError("cannot write " + path_text(part) + ": " + errno_text());
    sha.update(chunk);
    done += chunk.size();
    if (progress) progress(done, total);
  };

  HttpRequest request{release.url, {{"User-Agent", std::string(USER_AGENT)}}, timeout};
  try {
    http_get(
        request,
        [&](const HttpResponse& response) {
          total = release.size;
          // An unreadable length is no length.
          if (auto it = response.headers.find("content-length"); it != response.headers.end()) {
            std::uint64_t length = 0;
            const auto& text = it->second;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
            if (error == std::errc() && end == text.data() + text.size() && !text.empty()) total = length;
          }
          if (too_long(total)) throw NetworkError(too_long_text);
          out.open(part, std::ios::binary | std::ios::trunc);
          if (!out) throw IoError("cannot write " + path_text(part) + ": " + errno_text());
        },
        [&](std::string_view piece) {
          received += piece.size();
          if (too_long(received)) {
            drop_part = true;
            throw NetworkError(too_long_text);
          }
          // The client hands over pieces of any size; the file and the progress go by chunks.
          pending.append(piece);
          std::size_t at = 0;
          for (; pending.size() - at >= CHUNK; at += CHUNK) write_chunk(std::string_view(pending).substr(at, CHUNK));
          pending.erase(0, at);
        });
  } catch (const IoError&) {
    if (drop_part) {
      out.close();
      remove_quietly(part);
    }
    throw;
  }
  if (!pending.empty()) write_chunk(pending);
  out.close();
  if (!out) throw IoError("cannot write " + path_text(part) + ": " + errno_text());

  if (release.size != 0) {
    auto size = fs::file_size(part, ec);
    if (ec || size != release.size) {
      remove_quietly(part);
      throw NetworkError("incomplete download");
    }
  }
  if (expected_hex && *expected_hex != sha.hex()) {
    remove_quietly(part);
    throw NetworkError("the update's checksum does not match");
  }
  fs::rename(part, target, ec);
  if (ec) throw IoError("cannot replace " + path_text(target) + ": " + ec.message());
  return target;
}

// ---- extract ----

namespace {

// libzip is opened at the first unpacking, not at the launcher's start: only an update needs it.
struct LibZip {
  decltype(&zip_open) open;
  decltype(&zip_discard) discard;
  decltype(&zip_error_init_with_code) error_init_with_code;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_error_fini) error_fini;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fclose) fclose;
  decltype(&zip_strerror) strerror;
  decltype(&zip_fread) fread;
  decltype(&zip_file_strerror) file_strerror;
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_get_name) get_name;
  decltype(&zip_stat_init) stat_init;
  decltype(&zip_stat_index) stat_index;
};

LibZip zip_functions(const platform::Library& library) {
  return {.open = TRVS_LIBRARY_FUNCTION(library, zip_open),
          .discard = TRVS_LIBRARY_FUNCTION(library, zip_discard),
          .error_init_with_code = TRVS_LIBRARY_FUNCTION(library, zip_error_init_with_code),
          .error_strerror = TRVS_LIBRARY_FUNCTION(library, zip_error_strerror),
          .error_fini = TRVS_LIBRARY_FUNCTION(library, zip_error_fini),
          .file_get_external_attributes = TRVS_LIBRARY_FUNCTION(library, zip_file_get_external_attributes),
          .fopen_index = TRVS_LIBRARY_FUNCTION(library, zip_fopen_index),
          .fclose = TRVS_LIBRARY_FUNCTION(library, zip_fclose),
          .strerror = TRVS_LIBRARY_FUNCTION(library, zip_strerror),
          .fread = TRVS_LIBRARY_FUNCTION(library, zip_fread),
          .file_strerror = TRVS_LIBRARY_FUNCTION(library, zip_file_strerror),
          .get_num_entries = TRVS_LIBRARY_FUNCTION(library, zip_get_num_entries),
          .get_name = TRVS_LIBRARY_FUNCTION(library, zip_get_name),
          .stat_init = TRVS_LIBRARY_FUNCTION(library, zip_stat_init),
          .stat_index = TRVS_LIBRARY_FUNCTION(library, zip_stat_index)};
}

// IoError "cannot unpack the update: <reason>" when the library cannot be opened.
const LibZip& libzip() {
  static const LibZip functions = platform::open_library(TRVS_ZIP_LIBRARY, "unpack the update", zip_functions);
  return functions;
}

// The zip while it is open.
using Zip = std::unique_ptr<zip_t, void (*)(zip_t*)>;

Zip open_zip(const fs::path& path) {
  std::error_code ec;
  // libzip takes an empty file for an empty archive; it is no zip.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec)
    throw ArchiveError("Not a zip archive");
  int code = 0;
  zip_t* z = libzip().open(path_text(path).c_str(), ZIP_RDONLY, &code);
  if (z) return Zip(z, libzip().discard);
  zip_error_t error;
  libzip().error_init_with_code(&error, code);
  std::string message = libzip().error_strerror(&error);
  libzip().error_fini(&error);
  switch (code) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY: throw IoError("cannot open " + path_text(path) + ": " + message);
    default: throw ArchiveError(message);
  }
}

// Whether one part of a member's name is a plain name on every system. Refused: "..", a
// backslash (a separator on Windows), a colon (a drive or a data stream there: "C:x" is
// relative to another folder), control characters, trailing dots or blanks (Windows drops
// them, so ".. " climbs) and the names Windows reserves for devices.
bool plain_part(std::string_view part) {
  if (part == "..") return false;
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  const std::string stem = ascii_lower(std::string(part.substr(0, part.find('.'))));
  static constexpr std::array<std::string_view, 6> devices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(devices.begin(), devices.end(), stem) != devices.end()) return false;
  return !(stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' &&
           stem[3] <= '9');
}

// The member's path below the unpack folder, as names; nothing for a name that a release never
// needs and that could lead outside the folder on some system: an absolute name or one with a
// part that is not plain (above).
std::optional<std::vector<std::string>> member_parts(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!plain_part(part)) return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

// The members' names byte for byte as the central directory holds them (the zip reader shows a
// NUL inside a name as a blank). Empty when the directory is not where a plain zip keeps it; the
// reader's names stand then.
std::vector<std::string> stored_names(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto read = [&](std::uint64_t at, std::uint64_t length) {
    std::string bytes(length, '\0');
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length))) bytes.clear();
    return bytes;
  };
  auto number = [](const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k)
      value = value << 8 | (at + k < bytes.size() ? static_cast<unsigned char>(bytes[at + k]) : 0);
    return value;
  };
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec || size < 22) return {};
  // The end record lies in the last 64 KiB and 22 bytes (its comment is at most 64 KiB).
  const std::uint64_t tail_at = size - std::min<std::uint64_t>(size, 65557);
  const std::string tail = read(tail_at, size - tail_at);
  const std::size_t end = tail.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > tail.size()) return {};
  std::uint64_t count = number(tail, end + 10, 2), length = number(tail, end + 12, 4), offset = number(tail, end + 16, 4);
  if ((count == 0xFFFF || length == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
      tail.compare(end - 20, 4, "PK\x06\x07", 4) == 0) {
    const std::string record = read(number(tail, end - 20 + 8, 8), 56);
    if (record.size() != 56 || record.compare(0, 4, "PK\x06\x06", 4) != 0) return {};
    count = number(record, 32, 8);
    length = number(record, 40, 8);
    offset = number(record, 48, 8);
  }
  if (offset > size || length > size - offset) return {};
  const std::string directory = read(offset, length);
  std::vector<std::string> names;
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 46 > directory.size() || directory.compare(at, 4, "PK\x01\x02", 4) != 0) return {};
    const std::uint64_t name_length = number(directory, at + 28, 2);
    if (at + 46 + name_length > directory.size()) return {};
    names.push_back(directory.substr(at + 46, name_length));
    at += 46 + name_length + number(directory, at + 30, 2) + number(directory, at + 32, 2);
  }
  return names;
}

// The member's Unix type and mode bits, when the zip was made on a Unix system.
std::optional<std::uint32_t> unix_mode(zip_t* z, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (libzip().file_get_external_attributes(z, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
    return std::nullopt;
  return attributes >> 16;
}

// The refusal of a member name, its control characters shown as escapes.
FormatError unsafe_name(std::string_view name) {
  std::string shown;
  for (unsigned char c : name) {
    if (c >= 0x20) {
      shown += static_cast<char>(c);
      continue;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    shown += "\\x";
    shown += hex[c >> 4];
    shown += hex[c & 15];
  }
  return FormatError("unsafe path in the update: " + shown);
}

struct Member {
  zip_uint64_t index;
  std::string name;
  std::vector<std::string> parts;
  bool folder;
  std::uint64_t size;  // as the central directory gives it
};

// What unpacking may still write, all members together.
struct Budget {
  std::uint64_t left;
};

void unpack(zip_t* z, const Member& m, const fs::path& target, Budget& budget) {
  std::error_code ec;
  if (m.folder) {
    fs::create_directories(target, ec);
    if (ec) throw IoError("cannot create " + path_text(target) + ": " + ec.message());
    return;
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) throw IoError("cannot create " + path_text(target.parent_path()) + ": " + ec.message());
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(libzip().fopen_index(z, m.index, 0), libzip().fclose);
  if (!in) throw ArchiveError(libzip().strerror(z));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw IoError("cannot write " + path_text(target) + ": " + errno_text());
  std::vector<char> buffer(1 << 16);
  std::uint64_t written = 0;
  for (;;) {
    zip_int64_t got = libzip().fread(in.get(), buffer.data(), buffer.size());
    if (got < 0) throw ArchiveError(libzip().file_strerror(in.get()));
    if (got == 0) break;
    // The directory's sizes were checked against the limits; data beyond them is a lie.
    written += static_cast<std::uint64_t>(got);
    if (written > m.size || static_cast<std::uint64_t>(got) > budget.left)
      throw FormatError("the update zip is damaged: " + m.name + " holds more than its stated size");
    budget.left -= static_cast<std::uint64_t>(got);
    if (!out.write(buffer.data(), got)) throw IoError("cannot write " + path_text(target) + ": " + errno_text());
  }
  out.close();
  if (!out) throw IoError("cannot write " + path_text(target) + ": " + errno_text());
  // Keep the permissions a Unix zip carries (always readable and writable by its owner, so the
  // hand-over can copy it).
  platform::keep_unpacked_mode(target, unix_mode(z, m.index));
}

}  // namespace

fs::path extract(const fs::path& zip, const fs::path& folder, std::string_view exe_name) {
  libzip();  // without it, nothing is touched
  std::error_code removed, ec;
  remove_tree(folder, removed);
  if (fs::exists(fs::symlink_status(folder, ec)))
    throw IoError("cannot empty " + path_text(folder) + ": " +
                  (removed ? removed.message() : std::make_error_code(std::errc::file_exists).message()));
  fs::create_directories(folder, ec);
  if (ec) throw IoError("cannot create " + path_text(folder) + ": " + ec.message());

  Zip z = open_zip(zip);
  const zip_int64_t count = libzip().get_num_entries(z.get(), 0);
  if (count < 0) throw ArchiveError(libzip().strerror(z.get()));
  if (static_cast<std::uint64_t>(count) > MAX_MEMBERS)
    throw FormatError("the update zip holds too many files (" + std::to_string(count) + ")");
  const std::uint64_t zip_size = fs::file_size(zip, ec);
  Budget budget{std::min(MAX_UNPACKED, (ec ? 0 : zip_size) * MAX_RATIO)};
  const std::vector<std::string> stored = stored_names(zip);

  std::vector<Member> members;
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = libzip().get_name(z.get(), index, ZIP_FL_ENC_RAW);
    if (!raw) throw ArchiveError(libzip().strerror(z.get()));
    std::string name = raw;
    if (stored.size() == static_cast<std::size_t>(count) && stored[index].find('\0') != std::string::npos)
      throw unsafe_name(stored[index]);
    auto parts = member_parts(name);
    const auto mode = unix_mode(z.get(), index);
    if (!parts || (mode && (*mode & 0170000) == 0120000)) throw unsafe_name(name);  // no links
    const bool is_folder = name.ends_with('/');
    // A file whose name comes down to the folder itself has nowhere to go.
    if (parts->empty() && !is_folder) continue;
    zip_stat_t st;
    libzip().stat_init(&st);
    if (libzip().stat_index(z.get(), index, 0, &st) != 0) throw ArchiveError(libzip().strerror(z.get()));
    const std::uint64_t size = is_folder ? 0 : ((st.valid & ZIP_STAT_SIZE) ? st.size : 0);
    declared += std::min<std::uint64_t>(size, MAX_UNPACKED + 1);
    if (declared > budget.left)
      throw FormatError("the update zip is too large when unpacked (more than " + std::to_string(budget.left) +
                        " bytes)");
    members.push_back({index, std::move(name), std::move(*parts), is_folder, size});
  }
  const fs::path root = fs::weakly_canonical(folder, ec);
  for (const auto& m : members) {
    fs::path target = folder;
    for (const auto& part : m.parts) target /= text_path(part);
    // However the system reads the name, the file lands inside the folder and never on a link.
    const fs::path landing = fs::weakly_canonical(target, ec);
    const fs::path inside = landing.lexically_relative(root);
    if (ec || inside.empty() || *inside.begin() == ".." || inside.is_absolute() ||
        fs::is_symlink(fs::symlink_status(target, ec)))
      throw unsafe_name(m.name);
    unpack(z.get(), m, target, budget);
  }

  std::vector<fs::path> holders;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (platform::same_file_name(it->path().filename(), exe_name)) holders.push_back(it->path().parent_path());
  if (ec) throw IoError("cannot read " + path_text(folder) + ": " + ec.message());
  if (holders.size() != 1) throw FormatError("the update zip does not hold the launcher");
  for (const auto& part : holders[0].lexically_relative(folder))
    if (ascii_lower(path_text(part)) == "user") throw FormatError("unexpected update layout");
  // A zip made on Windows carries no modes: the launcher must run all the same.
  const fs::path launcher = holders[0] / text_path(exe_name);
  if (const auto failed = platform::allow_running(launcher))
    throw IoError("cannot make " + path_text(launcher) + " executable: " + failed.message());
  return holders[0];
}

// ---- the hand-over script ----

fs::path install_script(const fs::path& source, const fs::path& port_dir, long pid,
                        std::string_view exe_name, const fs::path& work,
                        const std::vector<fs::path>& cleanup) {
  // The script changes its working folder: every path in it is absolute.
  auto absolute = [](const fs::path& p) {
    std::error_code ec;
    auto a = fs::absolute(p, ec);
    return path_text(ec ? p : a);
  };
  std::vector<Cleanup> paths;
  for (const auto& p : cleanup) {
    std::error_code ec;
    paths.push_back({absolute(p), fs::is_directory(p, ec)});
  }
  const auto text = WINDOWS ? install_script_text(absolute(source), absolute(port_dir), pid, exe_name,
                                                  absolute(work), paths)
                            : shell_script_text(absolute(source), absolute(port_dir), pid, exe_name,
                                                absolute(work), paths);
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) throw IoError("cannot create " + path_text(work) + ": " + ec.message());
  const fs::path script = work / SCRIPT_NAME;
  replace_file(script, text);
  // The shell script moves this text into place as its failure marker before it copies.
  if (!WINDOWS)
    replace_file(work / (std::string(FAILED_NAME) + ".pending"),
                 "Update failed, see " + path_text(fs::path(absolute(work)) / LOG_NAME) + "\n");
  return script;
}

std::string compared_version() {
  auto as = platform::get_env("TRVS_UPDATE_AS_VERSION");
  if (as && !as->empty()) return *as;
  return std::string(VERSION);
}

fs::path prepare_install(const Release& release, const InstallProgress& progress) {
  const Startup& s = startup();
  auto percent = [&progress](std::uint64_t done, std::uint64_t total) {
    if (progress.downloading) progress.downloading(download_percent(done, total));
  };
  const fs::path zip = download(release, s.UPDATE_DIR, percent);
  if (progress.unpacking) progress.unpacking();
  const fs::path unpacked = s.UPDATE_DIR / "new";
  const fs::path source = extract(zip, unpacked, EXE_NAME);
  return install_script(source, s.PORT_DIR, platform::process_id(), EXE_NAME, s.UPDATE_DIR, {unpacked, zip});
}

void install(const Release& release, const InstallProgress& progress,
             const std::function<void(const fs::path& script)>& run) {
  try {
    run(prepare_install(release, progress));
  } catch (...) {
    clean_failed_install(startup().UPDATE_DIR);
    throw;
  }
}

void clean_failed_install(const fs::path& work) {
  std::error_code ec;
  std::vector<fs::path> left;
  for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec))
    if (const fs::path name = it->path().filename(); name != text_path(LOG_NAME) && name != text_path(FAILED_NAME))
      left.push_back(it->path());
  for (const fs::path& path : left) remove_tree(path, ec);
}

std::uint64_t download_percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
}

bool failed_update(const fs::path& work) {
  std::error_code ec;
  return fs::is_regular_file(work / FAILED_NAME, ec);
}

platform::Process run_script(const fs::path& script) {
  std::error_code ec;
  fs::path path = fs::absolute(script, ec);
  if (ec) path = script;
  return platform::start_script(path);
}

void exit_for_update(std::chrono::duration<double> delay) {
  std::thread([delay] {
    std::this_thread::sleep_for(delay);
    std::_Exit(0);
  }).detach();
}

}  // namespace trvs::update
