#pragma once
// What the desktop offers without a window toolkit, or beside it: the system's own message boxes
// (for a launcher with no window loaded), its DPI and the dark title bar.
#include <optional>
#include <string>

namespace trvs::platform {

// The system's own yes/no question box (exclamation icon, no owner window), where the system has
// one that needs no toolkit (Windows): true for yes. Nothing elsewhere, or when it cannot open.
std::optional<bool> system_question(const std::string& text, const std::string& caption);

// The system's own error box where it has one that needs no toolkit (Windows); nothing elsewhere.
void system_error_box(const std::string& text, const std::string& caption);

// The system's DPI where the system reports one without a toolkit (Windows 10 1607 on); nothing
// elsewhere or when it cannot be read.
std::optional<double> system_dpi();

// Switches the title bar of the top-level window `native` (the toolkit's native handle: an HWND
// on Windows) to dark mode where the system has one; failures are ignored, and elsewhere the
// desktop's theme decides.
void dark_title_bar(void* native);

}  // namespace trvs::platform
