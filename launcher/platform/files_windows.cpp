// Win32 side of the file calls.
#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <io.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

namespace trvs::platform {

namespace fs = std::filesystem;

const std::string_view LINE_END = "\r\n";

ReadableFile open_regular_file(const fs::path& path) {
  ReadableFile result;
  std::FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) {
    result.error = errno;
    return result;
  }
  // The 64-bit variant gives correct sizes for files beyond 2 GiB.
  struct _stat64 info {};
  if (_fstat64(_fileno(f), &info) != 0) {
    result.error = errno;
    std::fclose(f);
    return result;
  }
  // Anything else that is not a regular file, such as the NUL device, is refused with error left
  // at 0.
  if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) result.error = EISDIR;
    std::fclose(f);
    return result;
  }
  result.file = f;
  result.size = static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0);
  return result;
}

std::FILE* open_for_writing(const fs::path& path) { return _wfopen(path.c_str(), L"wb"); }

// Windows has no modes to carry over, so the replaced file is not looked at. An existing temp is
// truncated.
int write_new_file(const fs::path& temp, std::string_view bytes, const fs::path&) {
  FILE* f = _wfopen(temp.c_str(), L"wb");
  if (!f) return errno;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    int err = errno;
    std::fclose(f);
    return err;
  }
  // The order matters: fflush hands the C library's buffer to the system, and only then can
  // _commit force those bytes to disk.
  if (std::fflush(f) != 0 || _commit(_fileno(f)) != 0) {
    // Saved before fclose, which may change errno.
    int err = errno;
    std::fclose(f);
    return err;
  }
  if (std::fclose(f) != 0) return errno;
  return 0;
}

void sync_folder(const fs::path&) {}

void remove_unless_in_use(const fs::path& temp) {
  // A file being written is open without delete sharing: removing it fails, and it stays.
  std::error_code ignore;
  fs::remove(temp, ignore);
}

// Both names are lowered one wchar_t at a time and compared whole, so "Readme.TXT" matches
// "README.txt".
bool same_file_name(const fs::path& file_name, std::string_view name) {
  auto lower_wide = [](std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  };
  // The u8string makes path read the name as UTF-8 and not in the system's code page.
  return lower_wide(file_name.wstring()) == lower_wide(fs::path(std::u8string(name.begin(), name.end())).wstring());
}

void keep_unpacked_mode(const fs::path&, std::optional<std::uint32_t>) {}

std::error_code allow_running(const fs::path&) { return {}; }

// The C++ library's status follows junctions and links here, so the attributes decide.
bool is_real_folder(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the folder bit included, so it is ruled out before
  // single bits are tested.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace trvs::platform
