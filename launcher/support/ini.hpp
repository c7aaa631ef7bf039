#pragma once
// The settings.ini reader and writer that the launcher and the runtime's start-up options share.
//
// A key line holds "=" and its first non-blank character is not "#"; its key is the text before
// the first "=", its value the text after it, both without surrounding blanks. Every other line
// is kept as it stands. Lines are handled as bytes: a file that is not valid UTF-8 loses nothing.
#include <filesystem>
#include <string>

#include <nlohmann/ordered_map.hpp>

namespace trvs::graphics_options {

// Key to value, in the order keys first appear; a later line of the same key gives the value.
using IniMap = nlohmann::ordered_map<std::string, std::string>;

// The first line of a file that write_keys has to start from scratch.
inline constexpr const char* NEW_FILE_HEADER = "# vesk settings (in-game menu: Insert / R3+L2)";

// The key lines of the file; an empty map when it cannot be read.
IniMap read_ini(const std::filesystem::path& path);

// Rewrites every line of each updated key as key=value, appends the keys that no line had, in
// the order given, and replaces the file atomically. Throws IoError, and std::invalid_argument
// before anything is written when a key or value would not read back as itself (a line break or
// NUL anywhere; a key that is empty, holds "=", starts with "#" or has surrounding blanks).
void write_keys(const std::filesystem::path& path, const IniMap& updates);

}  // namespace trvs::graphics_options
