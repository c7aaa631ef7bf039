#pragma once
// The system's question box for a launcher without its window (direct play).
#include <optional>
#include <string>

namespace trvs::classic {

// Asks a yes/no question with the exclamation icon and returns true for yes. On Windows the
// system's message box; elsewhere a toolkit dialog. Nothing when no question can be shown (no
// display, or the box cannot open).
std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption);

}  // namespace trvs::classic
