/*
 * Decides from the stored settings and the environment whether the web view runs without the GPU,
 * and stores that choice after a blank page so that the next start's apply_gpu_mode picks it up.
 */
#include "web/gpu.hpp"

#include "platform/platform.hpp"

namespace trvs::web {

namespace {

bool stored_gpu_off(const Settings& settings) {
  auto it = settings.find("launcher_gpu");
  return it != settings.end() && it->is_boolean() && !it->get<bool>();
}

}  // namespace

bool gpu_off(const Settings& settings, const std::optional<std::string>& web_gpu) {
  return stored_gpu_off(settings) || web_gpu == "0";
}

bool apply_gpu_mode(const Settings& settings) {
  const bool off = gpu_off(settings, platform::get_env("TRVS_WEB_GPU"));
  constexpr const char* ARGUMENTS = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
  // Must run before the web view is created, since WebView2 reads this variable when it starts its
  // browser.
  if (off && !platform::get_env(ARGUMENTS)) platform::set_env(ARGUMENTS, "--disable-gpu");
  return off;
}

bool page_blank(bool ready, bool window_closed, const Settings& start_settings) {
  return !ready && !window_closed && !stored_gpu_off(start_settings);
}

void remember_gpu_off(const SettingsFiles& files) {
  HeldSettings held(files);
  held.launcher["launcher_gpu"] = false;
  held.launcher["launcher_gpu_off_pending"] = true;
  held.save();
}

}  // namespace trvs::web
