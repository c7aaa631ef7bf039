#include "support/ini.hpp"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/files.hpp"
#include "support/text.hpp"

namespace trvs::graphics_options {

namespace {

// The key of a key line, or nothing for comments, blank lines and lines without "=".
std::optional<std::string_view> line_key(std::string_view line) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto first = line.find_first_not_of(" \t\f\v");
  if (first != std::string_view::npos && line[first] == '#') return std::nullopt;
  return strip(line.substr(0, eq));
}

// A key or value that would not read back as itself: a line break or NUL would end the line
// early and start another (a key of its own), and a key with "=", a leading "#" or surrounding
// blanks would read back as another key or as a comment.
void check_update(const std::string& key, const std::string& value) {
  auto breaks = [](const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (key.empty() || breaks(key) || key.find('=') != std::string::npos || key.front() == '#' ||
      strip(key).size() != key.size())
    throw std::invalid_argument("not a settings key: " + key);
  if (breaks(value))
    throw std::invalid_argument("the value of " + key + " holds a line break or NUL character");
}

}  // namespace

IniMap read_ini(const std::filesystem::path& path) {
  IniMap values;
  auto bytes = read_file(path);
  if (!bytes) return values;
  for (const auto& line : split_lines(*bytes)) {
    if (auto key = line_key(line)) {
      values[std::string(*key)] = std::string(strip(std::string_view(line).substr(line.find('=') + 1)));
    }
  }
  return values;
}

void write_keys(const std::filesystem::path& path, const IniMap& updates) {
  for (const auto& [key, value] : updates) check_update(key, value);
  auto lock = lock_file(path);
  std::vector<std::string> lines;
  if (auto bytes = read_file(path)) {
    lines = split_lines(*bytes);
  } else {
    lines.emplace_back(NEW_FILE_HEADER);
  }
  std::vector<bool> seen(updates.size(), false);
  for (auto& line : lines) {
    auto key = line_key(line);
    if (!key) continue;
    auto it = updates.find(std::string(*key));
    if (it == updates.end()) continue;
    seen[static_cast<std::size_t>(it - updates.begin())] = true;
    line = it->first + "=" + it->second;
  }
  std::size_t i = 0;
  for (const auto& [key, value] : updates) {
    if (!seen[i++]) lines.push_back(key + "=" + value);
  }
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += LINE_END;
  }
  replace_file(path, text);
}

}  // namespace trvs::graphics_options
