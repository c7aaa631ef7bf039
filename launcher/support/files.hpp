#pragma once
// Whole-file reads and atomic replacement of the files the launcher writes for the player.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace trvs {

namespace fs = std::filesystem;

// The file's bytes, or nothing when it cannot be read (missing, a folder, no access, not a
// regular file: a device or pipe is refused without waiting, as read_prefix does).
std::optional<std::string> read_file(const fs::path& path);

// The first `limit` bytes of a file (all of it when it is shorter), never reading past them.
// Throws IoError "cannot read PATH: <system message>" when it cannot be opened or read, or is
// not a regular file (a device or pipe, also behind a link), which is refused without waiting.
std::string read_prefix(const fs::path& path, std::size_t limit);

// Replaces `path` with exactly `bytes`: a temporary file in the same folder is written, flushed
// to disk and renamed over the target, so a crash leaves either the old or the new file, never
// a truncated one. A link is followed and its target replaced. Throws IoError.
void replace_file(const fs::path& path, std::string_view bytes);

// Copies `source` over `target` (a file the player chose, which may exist): the copy is made
// beside the target and renamed over it, so a failed copy leaves the old file whole. The same
// file as both is already where it is wanted and left as it is. Throws IoError "cannot copy
// SOURCE to TARGET: <system message>".
void copy_file_over(const fs::path& source, const fs::path& target);

// Removes a file or a folder with everything in it, like std::filesystem::remove_all, and
// gives how many entries went. A link or junction inside is removed itself, never what it points
// to. What cannot be removed (a file another program holds open on Windows stays listed until it
// is closed) is left, the rest still goes, and `ec` holds the first failure; the removal never
// waits or loops, where the C++ library's remove_all loops forever on Windows. A missing path
// removes nothing and is no failure.
std::uintmax_t remove_tree(const fs::path& path, std::error_code& ec);

// Removes the temporary files that replace_file left beside `path` when it was stopped before
// its rename (a killed process, a power cut). A temporary file still being written, by this
// process or another, is left alone.
void remove_stale_temporaries(const fs::path& path);

// The process-wide lock of one file, for a read-modify-write that must not interleave with
// another thread's. Recursive, so a locked section may call functions that lock it again.
std::unique_lock<std::recursive_mutex> lock_file(const fs::path& path);

// The line end of text files on this system.
using platform::LINE_END;

// Path to and from UTF-8 text, on every system.
std::string path_text(const fs::path& path);
fs::path text_path(std::string_view utf8);

}  // namespace trvs
