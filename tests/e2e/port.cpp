/*
 * Gives each test its own copy of a release in a temporary folder, and starts the launcher from
 * that copy with a controlled environment; script() saves its source there and goes through run().
 */
#include "e2e/port.hpp"

namespace trvs::test {

Port::Port() : Port(TRVS_INSTALLED_PORT) {}

Port::Port(const std::filesystem::path& release) {
  std::filesystem::copy(release, dir_.path(), std::filesystem::copy_options::recursive);
}

std::filesystem::path Port::exe() const { return dir_ / TRVS_EXE_NAME; }

Finished Port::run(const std::vector<std::string>& args, EnvChanges env,
                   const std::filesystem::path& cwd) const {
  std::vector<std::string> argv{exe().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // try_emplace keeps a value the caller passed and adds nullopt for the names left out, so the
  // display and settings folder of the machine running the tests don't reach the launcher.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TRVS_USER_DIR", "TRVS_LAUNCHER_UI"})
    env.try_emplace(name, std::nullopt);
  return run_program(argv, cwd.empty() ? dir() : cwd, env);
}

Finished Port::script(std::string_view source, const std::vector<std::string>& args,
                      EnvChanges env) const {
  write_bytes(dir_ / "test_script.py", source);
  std::vector<std::string> full{"--script", (dir_ / "test_script.py").string()};
  full.insert(full.end(), args.begin(), args.end());
  return run(full, std::move(env));
}

}  // namespace trvs::test
