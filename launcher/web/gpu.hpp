#pragma once
// The web view's GPU fall-back: a page that stays blank on a start with the GPU marks the
// settings so that the next start runs the web view without it (the classic window opens at
// once meanwhile). These are the decisions; the window host calls them.
#include <chrono>
#include <optional>
#include <string>

#include "core/settings.hpp"

namespace trvs::web {

// How long the page has to call `ready` after the window starts.
inline constexpr std::chrono::seconds WATCHDOG_WAIT{25};

// Whether this start runs the web view without the GPU: the stored `launcher_gpu` is the boolean
// false (0 or "false" do not count), or TRVS_WEB_GPU is "0".
bool gpu_off(const Settings& settings, const std::optional<std::string>& web_gpu);

// Reads TRVS_WEB_GPU and, when the GPU is off, sets WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS to
// "--disable-gpu" unless that variable is already set (then it is left as it is). Gives gpu_off.
bool apply_gpu_mode(const Settings& settings);

// The watchdog's decision once its wait is over: the page counts as blank unless `ready` came,
// the window was closed meanwhile, or this start already ran without the GPU (`start_settings`
// being the settings read when the window started).
bool page_blank(bool ready, bool window_closed, const Settings& start_settings);

// After a blank page: reads the launcher settings again, sets `launcher_gpu` false and
// `launcher_gpu_off_pending` true, and saves them.
void remember_gpu_off(const SettingsFiles& files = settings_files());

}  // namespace trvs::web
