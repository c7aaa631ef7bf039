#pragma once
// The report of a probe run: analysis.json and the five lines a run prints.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/probe.hpp"
#include "support/self.hpp"

namespace trvs::prepare {

// The game's executable as the run read it.
struct Source {
  SelfImage elf;
  std::string sha256;  // of the file's bytes
  std::uint64_t bytes = 0;
};

struct Report {
  Json json;          // what analysis.json holds
  std::string title;  // the game's title from param.sfo ("" without one)
};

// The report of a run from its findings and the rest of the dump, read in this order: the
// resources under dvdroot_ps4, sce_sys/param.sfo (load_sfo's failures) and the names in
// sce_module (IoError when it cannot be listed).
Report make_report(const std::filesystem::path& game, const Source& source, const ProbeImage& probe, const Json& libc);

// The five lines a run prints.
std::vector<std::string> summary_lines(const std::string& title, const SelfImage& elf, const ProbeImage& probe,
                                       bool init_env_is_ret, const std::filesystem::path& out);

}  // namespace trvs::prepare
