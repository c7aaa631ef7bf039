#pragma once
// The AMD FSR 4 shader and model files the port runtime's "AMD FSR 4" method needs: the fixed
// set of names, which of them a folder lacks, and fetching the missing ones from the source.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.hpp"

namespace trvs::fsr4 {

inline constexpr std::array<std::string_view, 6> MODELS = {"native",      "quality", "balanced",
                                                          "performance", "ultraperf", "drs"};
inline constexpr std::array<std::string_view, 2> TIERS = {"1080", "2160"};
inline constexpr std::string_view USER_AGENT = "trvs-launcher";
inline constexpr std::chrono::seconds TIMEOUT{60};

// The folder of raw files that names are appended to: the environment variable TRVS_FSR4_BASE
// when set and not empty, else the build's setting of the same name (may be empty: no source).
// Read on every call, so a change of the environment counts.
std::string base();

// Whether the files can be downloaded at all: a source is configured. A build without one says
// so to the player and offers no download.
bool offered();

// The 189 names of the set, in their fixed order.
const std::vector<std::string>& files();

// The names of the set, in order, that are not a non-empty regular file in `folder`; all of
// them when the folder does not exist. Never fails.
std::vector<std::string> missing(const std::filesystem::path& folder);

// Called after each fetched file with the files fetched so far (from 1) and the number that
// were missing at the start.
using Progress = std::function<void(int done, int total)>;

// Fetches the missing files one after another, each written to "<name>.part" and then renamed
// over the name, and returns how many were fetched. Throws IoError for network, server and file
// failures, and when files are missing but no source is configured; the files fetched before a
// failure stay. An exception from `progress` ends the download and is passed on unchanged.
int download(const std::filesystem::path& folder, const Progress& progress = {});

}  // namespace trvs::fsr4
