#pragma once
// Failure kinds shared by every layer: what the operating system or the network refused
// (IoError, carrying the system's message; NetworkError when a server could not be reached or
// refused, its message naming the address), malformed input files (FormatError, carrying a
// fixed message of their own), and archives that cannot be read as one (ArchiveError, carrying
// the reader's message).
#include <stdexcept>
#include <string>

namespace trvs {

struct IoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct NetworkError : IoError {
  // `busy`: the server refuses for now because of too many requests (try again later).
  explicit NetworkError(const std::string& message, bool busy = false) : IoError(message), busy(busy) {}
  bool busy;
};

struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ArchiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace trvs
