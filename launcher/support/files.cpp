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

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
  auto not_regular = [&](bool folder) {
    return folder ? fail(EISDIR) : IoError("cannot read " + path_text(path) + ": not a regular file");
  };
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) throw fail(errno);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, &std::fclose);
  struct _stat64 info {};
  if (_fstat64(_fileno(f), &info) != 0) throw fail(errno);
  if ((info.st_mode & _S_IFMT) != _S_IFREG) throw not_regular((info.st_mode & _S_IFMT) == _S_IFDIR);
#else
  // Opened without waiting, so a pipe without a writer is refused instead of blocking.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int err = errno;
    const bool folder = S_ISDIR(info.st_mode);
    const bool stated = info.st_mode != 0;
    ::close(fd);
    if (!stated) throw fail(err);
    throw not_regular(folder);
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    throw fail(err);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, &std::fclose);
#endif
  // Unbuffered, so nothing past the limit is read ahead; the size the file system gives is only
  // a first guess for the buffer (a file may change while it is read).
  std::setvbuf(f, nullptr, _IONBF, 0);
  const auto size = static_cast<std::uintmax_t>(info.st_size > 0 ? info.st_size : 0);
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
#ifdef _WIN32
  FILE* f = _wfopen(temp.c_str(), L"wb");
  if (!f) fail("cannot write", errno);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    int err = errno;
    std::fclose(f);
    fail("cannot write", err);
  }
  if (std::fflush(f) != 0 || _commit(_fileno(f)) != 0) {
    int err = errno;
    std::fclose(f);
    fail("cannot write", err);
  }
  if (std::fclose(f) != 0) fail("cannot write", errno);
#else
  struct stat old {};
  const bool had_target = ::stat(target.c_str(), &old) == 0;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot write", errno);
  // Held until the file is closed: remove_stale_temporaries leaves a locked one alone.
  (void)::flock(fd, LOCK_EX);
  if (had_target) (void)::fchmod(fd, old.st_mode & 07777);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      fail("cannot write", err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    fail("cannot write", err);
  }
  if (::close(fd) != 0) fail("cannot write", errno);
#endif
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    throw IoError("cannot replace " + path_text(path) + ": " + ec.message());
  }
#ifndef _WIN32
  // Make the rename itself durable.
  int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
#endif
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
  for (const auto& temp : stale) {
#ifdef _WIN32
    // A file being written is open without delete sharing: removing it fails, and it stays.
    std::error_code ignore;
    fs::remove(temp, ignore);
#else
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      std::error_code ignore;
      if (errno == ELOOP) fs::remove(temp, ignore);  // a link by that name: only the link goes
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignore;
      fs::remove(temp, ignore);
    }
    ::close(fd);
#endif
  }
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
