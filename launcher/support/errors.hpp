#pragma once
// Failure kinds shared by every layer: what the operating system or the network refused
// (IoError, carrying the system's message) and malformed input files (FormatError, carrying
// a fixed message of their own), and archives that cannot be read as one (ArchiveError, carrying
// the reader's message).
#include <stdexcept>
#include <string>

namespace trvs {

struct IoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ArchiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace trvs
