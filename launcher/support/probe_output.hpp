#pragma once
// Where a probe run writes: its output files, made in a work folder and moved in together.
#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

namespace trvs::prepare {

// Writes `bytes` as the file `path`; IoError "cannot write PATH: <system message>".
void write_output(const std::filesystem::path& path, std::string_view bytes);

// The output files in the order they are made.
inline constexpr std::array<std::string_view, 4> OUTPUT_NAMES{"boot.bin", "eboot.elf", "entry.bin", "analysis.json"};

// The run's output files are written into a work folder inside the output folder and moved in
// only once the whole run has succeeded, so a failed run never leaves a partial boot.bin
// beside a valid-looking analysis.json. A failed run leaves none of the output files, not even
// the previous run's (they described a dump that no longer prepares), and no output folder that
// is left empty; every other file there stays.
class Outputs {
 public:
  explicit Outputs(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~Outputs() {
    if (!done_) discard();
  }
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Where the files are written: made with the output folder and its parents on first use.
  std::filesystem::path path(std::string_view name);

  // Moves the files in, analysis.json last, so it stands only beside a complete set.
  void commit();

 private:
  std::filesystem::path folder_, work_;
  bool done_ = false;

  void discard() noexcept;
};

}  // namespace trvs::prepare
