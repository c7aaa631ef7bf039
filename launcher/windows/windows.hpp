#pragma once
// The launcher's windows as the executable sees them. Everything that needs the window toolkit
// (wxWidgets with GTK and WebKit here, wxMSW and WebView2 on Windows) is one module beside the
// executable, opened only when a window or a question is to be shown, so the roles without a
// window never load the toolkit. The executable and the module are built together from one tree
// and share the C++ types below; the module takes the launcher's core from the executable.
#include <memory>
#include <optional>
#include <string>

#include "core/room.hpp"
#include "core/settings.hpp"

namespace trvs::windows {

// Every call catches what it raises: nothing thrown crosses back into the executable.
class Windows {
 public:
  virtual ~Windows() = default;

  // Shows the web window and returns when it is gone. False when the classic window must open
  // instead: the web view is not available, the page stayed blank, or the window failed (said
  // on standard error).
  virtual bool web(std::shared_ptr<RoomService> rooms, const HeldSettings& settings) noexcept = 0;

  // Shows the classic window and returns when it is closed: true. `settings`: as the launcher
  // read them at its start (absent: the window reads them itself). False when the window could
  // not be shown (the toolkit cannot start on the display, say), which is said on standard error.
  virtual bool classic(std::shared_ptr<RoomService> rooms, std::optional<HeldSettings> settings) noexcept = 0;

  // A yes/no question without a window: true for yes; nothing when none can be shown.
  virtual std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption) noexcept = 0;
};

// The module's file name (libtrvs_windows.so, trvs_windows.dll), beside the executable.
inline constexpr const char* MODULE_NAME = "trvs_windows";

// The module's one exported function: its windows when `version` is the interface version the
// module was built with, null otherwise.
inline constexpr const char* ENTRY_POINT = "trvs_windows_module";
inline constexpr int INTERFACE_VERSION = 2;
using EntryPoint = Windows* (*)(int version);

}  // namespace trvs::windows
