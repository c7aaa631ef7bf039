#pragma once
// The children of the process tests: this test program started again with "--child <job>"; a
// job prints what the child sees. Each system's test file holds its jobs and finds the program.
#include <chrono>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace trvs::test {

// This test program's own path (each system's test file says how it is found).
std::string self();

inline platform::ProcessSpec child(const std::string& job, const std::vector<std::string>& more = {}) {
  platform::ProcessSpec spec;
  spec.argv = {self(), "--child", job};
  spec.argv.insert(spec.argv.end(), more.begin(), more.end());
  return spec;
}

inline platform::Captured capture(const platform::ProcessSpec& spec) {
  return platform::run_captured(spec, std::chrono::seconds(60));
}

// A block of `size` bytes made from `seed`, so that a lost or reordered chunk shows.
inline std::string pattern(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 4096) % 26);
  return s;
}

// Text whose parts each end with a NUL, as the jobs print lists.
inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\0', at);
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace trvs::test
