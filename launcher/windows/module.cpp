// The windows module's side: the two windows and the question box behind the interface that the
// executable opens.
#include <cstdio>
#include <exception>
#include <utility>

#include "classic/window.hpp"
#include "web/api.hpp"
#include "web/window.hpp"
#include "windows/windows.hpp"
#include "wx/question.hpp"

namespace trvs::windows {

namespace {

class ModuleWindows final : public Windows {
 public:
  bool web(std::shared_ptr<RoomService> rooms, const HeldSettings& settings) noexcept override {
    try {
      auto services = trvs::web::default_services(std::move(rooms));
      services.settings = settings;
      return trvs::web::run(std::move(services));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Tarvos Rift: the web window failed: %s\n", e.what());
      return false;
    }
  }

  bool classic(std::shared_ptr<RoomService> rooms, std::optional<HeldSettings> settings) noexcept override {
    try {
      trvs::classic::run(std::move(rooms), std::move(settings));
      return true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Tarvos Rift: the classic window failed: %s\n", e.what());
      return false;
    }
  }

  std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption) noexcept override {
    try {
      return wx::ask_yes_no(text, caption);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
};

}  // namespace

}  // namespace trvs::windows

// Exported by name (the executable looks it up); the toolchains export every symbol of the
// module by default.
extern "C" trvs::windows::Windows* trvs_windows_module(int version) {
  static trvs::windows::ModuleWindows windows;
  return version == trvs::windows::INTERFACE_VERSION ? &windows : nullptr;
}
