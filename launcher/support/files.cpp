#include "support/files.hpp"

#include "support/binary.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "support/errors.hpp"

namespace trvs {

std::optional<std::string> read_file(const fs::path& path) {
  try {
    return read_prefix(path, std::numeric_limits<std::size_t>::max());
  } catch (const IoError&) {
    return std::nullopt;
  }
}

namespace {

std::string system_message(int err) { return std::strerror(err); }

}  // namespace

std::string read_prefix(const fs::path& path, std::size_t limit) {
  auto fail = [&](int err) { return IoError("cannot read " + path_text(path) + ": " + system_message(err)); };
  // Only a regular file: a device (/dev/zero) never ends and a pipe may never be written to.
  const platform::ReadableFile opened = platform::open_regular_file(path);
  if (!opened.file) {
    if (opened.error) throw fail(opened.error);
    throw IoError("cannot read " + path_text(path) + ": not a regular file");
  }
  std::FILE* f = opened.file;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, &std::fclose);
  // Unbuffered, so nothing past the limit is read ahead; the size the file system gives is only
  // a first guess for the buffer (a file may change while it is read).
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::uint64_t size = opened.size;
  std::string bytes = prepare::zeroed(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit)));
  std::size_t got = 0;
  auto read = [&](char* into, std::size_t room) {
    errno = 0;
    const std::size_t n = std::fread(into, 1, room, f);
    if (n == 0 && std::ferror(f)) throw fail(errno ? errno : EIO);
    return n;
  };
  while (got < limit) {
    if (got == bytes.size()) {
      // The buffer is full: look for more in a small piece first, so a file that ends where its
      // size said costs no growth (and no copy) of a large buffer.
      char more[65536];
      const std::size_t n = read(more, std::min(limit - got, sizeof more));
      if (n == 0) break;
      bytes.append(more, n);
      got += n;
      continue;
    }
    const std::size_t n = read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

namespace {

fs::path temporary_beside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  auto name = "." + path_text(target.filename()) + "." + std::to_string(seed) + "-" +
              std::to_string(counter.fetch_add(1)) + ".tmp";
  return target.parent_path() / text_path(name);
}

}  // namespace

void replace_file(const fs::path& path, std::string_view bytes) {
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    auto resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  const fs::path temp = temporary_beside(target);
  auto fail = [&](const std::string& what, int err) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    throw IoError(what + " " + path_text(path) + ": " + system_message(err));
  };
  if (const int err = platform::write_new_file(temp, bytes, target)) fail("cannot write", err);
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    throw IoError("cannot replace " + path_text(path) + ": " + ec.message());
  }
  platform::sync_folder(target.parent_path());  // the rename itself made durable
}

void copy_file_over(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (fs::equivalent(source, target, ec)) return;  // copying it over itself would empty it
  // Never over an existing file: the C++ library of mingw-w64 takes any two files of one drive
  // for the same file and refuses to overwrite.
  const fs::path temp = temporary_beside(target);
  fs::copy_file(source, temp, ec);
  if (!ec) fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    throw IoError("cannot copy " + path_text(source) + " to " + path_text(target) + ": " + ec.message());
  }
}

namespace {

void remove_entry(const fs::path& path, std::uintmax_t& count, std::error_code& first) {
  std::error_code ec;
  if (platform::is_real_folder(path)) {
    std::vector<fs::path> children;
    fs::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec && !first) first = ec;
    for (const fs::path& child : children) remove_entry(child, count, first);
  }
  if (fs::remove(path, ec))
    ++count;
  else if (ec && !first)
    first = ec;
}

}  // namespace

std::uintmax_t remove_tree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  std::uintmax_t count = 0;
  remove_entry(path, count, ec);
  return count;
}

void remove_stale_temporaries(const fs::path& path) {
  const std::string prefix = "." + path_text(path.filename()) + ".";
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  std::vector<fs::path> stale;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp")) stale.push_back(it->path());
  }
  for (const auto& temp : stale) platform::remove_unless_in_use(temp);
}

std::unique_lock<std::recursive_mutex> lock_file(const fs::path& path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::recursive_mutex> registry;
  std::error_code ec;
  fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) key = path;
  std::recursive_mutex* m;
  {
    std::lock_guard guard(registry_mutex);
    m = &registry[key.string()];
  }
  return std::unique_lock(*m);
}

std::string path_text(const fs::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path text_path(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace trvs
