#include "core/identity.hpp"

#include "platform/platform.hpp"
#include "support/files.hpp"

namespace trvs {

const std::string_view VERSION = TRVS_VERSION;

const Links& LINKS() {
  static const Links links{TRVS_DONATE_URL, TRVS_DISCORD_URL, TRVS_RADMIN_URL};
  return links;
}

Startup make_startup(const fs::path& port_dir, const std::string* user_dir_env) {
  Startup s;
  s.PORT_DIR = port_dir;
  if (user_dir_env) {
    // The runtime works in PORT_DIR, so a relative folder is fixed against the launcher's own
    // working folder now, before it can name a different place for the game.
    s.USER_DIR = user_dir_env->empty() ? fs::current_path() : fs::absolute(text_path(*user_dir_env));
  } else {
    s.USER_DIR = port_dir / "user";
  }
  s.LAUNCHER_FILE = s.USER_DIR / "launcher.json";
  s.SETTINGS_FILE = s.USER_DIR / "settings.ini";
  s.PS4_DIR = s.USER_DIR / "ps4";
  s.LOGS_DIR = s.USER_DIR / "logs";
  s.UPDATE_DIR = s.USER_DIR / "update";
  s.FSR4_DIR = port_dir / "fsr4_shaders";
  return s;
}

fs::path executable() {
  static const fs::path path = platform::executable_path();
  return path;
}

std::vector<std::string> run_command() { return {path_text(executable()), "--run"}; }

std::string windows_language() {
  if (auto id = platform::user_ui_language()) return (*id & 0x3FF) == 10 ? "es" : "en";
  auto lang = platform::get_env("LANG");
  return lang && lang->starts_with("es") ? "es" : "en";
}

const Startup& startup() {
  static const Startup s = [] {
    auto env = platform::get_env("TRVS_USER_DIR");
    return make_startup(executable().parent_path(), env ? &*env : nullptr);
  }();
  return s;
}

}  // namespace trvs
