#pragma once
// The file calls whose working differs between Windows and the rest: files_posix.cpp and
// files_windows.cpp. They sit underneath support/files.hpp and are built into the support
// library (the rest of platform is built on support), so they use nothing above the C and
// C++ libraries and the system's own calls: failures come back as the system's error numbers
// for the caller to word.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace trvs::platform {

// The line end of text files on this system.
extern const std::string_view LINE_END;

// A file opened for reading by open_regular_file, or why not.
struct ReadableFile {
  std::FILE* file = nullptr;  // open in binary mode, for the caller to close; nullptr when refused
  std::uint64_t size = 0;     // the size the file system gave when it was opened
  int error = 0;              // when refused: the system's error number (EISDIR for a folder), or
                              // 0 for something that is no regular file (a device, a pipe)
};

// Opens a file for reading. Only a regular file, also behind a link: a device (/dev/zero) never
// ends and a pipe may never be written to, so both are refused without waiting.
ReadableFile open_regular_file(const std::filesystem::path& path);

// Opens a file for writing in binary mode, truncating it; nullptr with errno set when it cannot.
std::FILE* open_for_writing(const std::filesystem::path& path);

// Writes `bytes` as the new file `temp` and flushes it to disk; where the system has modes, the
// file gets those of `replaced` (the file it is about to replace) when that exists. Returns 0,
// or the system's error number (the caller removes what is left of `temp`). On POSIX systems
// the file is locked while it is written, which remove_unless_in_use respects.
int write_new_file(const std::filesystem::path& temp, std::string_view bytes, const std::filesystem::path& replaced);

// Makes a rename inside `folder` durable where the system needs that (POSIX); failures are
// ignored.
void sync_folder(const std::filesystem::path& folder);

// Removes a temporary file left behind, unless it is still being written (by this process or
// another); a link by that name is removed itself, never what it points to. Failures are ignored.
void remove_unless_in_use(const std::filesystem::path& temp);

// Whether `path` is a folder to walk into when a tree is removed: a real folder, not a link or
// (on Windows) a junction or other reparse point, whose target is not ours to remove. Nothing
// when it cannot be examined.
bool is_real_folder(const std::filesystem::path& path);

// Whether a file name on disk is `name` (UTF-8) as the system compares names: ignoring case on
// Windows, byte for byte elsewhere.
bool same_file_name(const std::filesystem::path& file_name, std::string_view name);

// Gives an unpacked file the permission bits its archive stored (a Unix mode), always readable
// and writable by its owner; nothing when the archive stored none or no bits, or on Windows,
// whose files carry none. Failures are ignored.
void keep_unpacked_mode(const std::filesystem::path& file, std::optional<std::uint32_t> mode);

// Lets everyone run a regular file (not a link) where the system has a run bit; nothing on
// Windows. Returns the system's error when the file cannot be examined or changed.
std::error_code allow_running(const std::filesystem::path& file);

}  // namespace trvs::platform
