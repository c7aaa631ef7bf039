// POSIX side of the file calls.
#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trvs::platform {

namespace fs = std::filesystem;

const std::string_view LINE_END = "\n";

// The type is checked on the open descriptor, not on the path, so the file examined is the file
// later read, even if the name changes hands in between.
ReadableFile open_regular_file(const fs::path& path) {
  ReadableFile result;
  // Opened without waiting, so a pipe without a writer is refused instead of blocking.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  // Zeroed so that a mode of 0 afterwards means fstat itself failed; a successful call sets the
  // file type bits.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Saved before close, which may change errno.
    const int err = errno;
    const bool folder = S_ISDIR(info.st_mode);
    const bool stated = info.st_mode != 0;
    ::close(fd);
    // Three outcomes: fstat's own error, EISDIR for a folder, and 0 left in place for a device or
    // pipe.
    if (!stated) result.error = err;
    else if (folder) result.error = EISDIR;
    return result;
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    result.error = errno;
    ::close(fd);
    return result;
  }
  result.file = f;
  result.size = static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0);
  return result;
}

std::FILE* open_for_writing(const fs::path& path) { return std::fopen(path.c_str(), "wb"); }

int write_new_file(const fs::path& temp, std::string_view bytes, const fs::path& replaced) {
  struct stat old {};
  const bool had_target = ::stat(replaced.c_str(), &old) == 0;
  // O_EXCL makes an existing file or link of that name fail with EEXIST instead of being
  // overwritten.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  // Held until the file is closed: remove_unless_in_use leaves a locked one alone.
  (void)::flock(fd, LOCK_EX);
  // Set on the descriptor because the umask trims the mode given to open but not this one.
  if (had_target) (void)::fchmod(fd, old.st_mode & 07777);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // A write may take only part of the bytes, so the loop moves on by n; one interrupted by a
    // signal is repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the caller renames the file, or a crash could leave the new
  // name with incomplete contents.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  if (::close(fd) != 0) return errno;
  return 0;
}

void sync_folder(const fs::path& folder) {
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

void remove_unless_in_use(const fs::path& temp) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a pipe from blocking the open.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    std::error_code ignore;
    if (errno == ELOOP) fs::remove(temp, ignore);  // a link by that name: only the link goes
    return;
  }
  // A flock belongs to the open file, not the process, so a writer in this same process also makes
  // this attempt fail.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ignore;
    fs::remove(temp, ignore);
  }
  ::close(fd);
}

bool same_file_name(const fs::path& file_name, std::string_view name) { return file_name.native() == name; }

void keep_unpacked_mode(const fs::path& file, std::optional<std::uint32_t> mode) {
  std::error_code ec;
  // Only the nine permission bits pass, so set-user-id and the like are dropped: 04555 gives 0555,
  // and with 0600 added 0755.
  if (mode && (*mode & 0777) != 0) fs::permissions(file, static_cast<fs::perms>((*mode & 0777) | 0600), ec);
}

std::error_code allow_running(const fs::path& file) {
  std::error_code ec;
  // A link or folder is left as it is and reports no error.
  if (fs::is_regular_file(fs::symlink_status(file, ec)))
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  return ec;
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace trvs::platform
