#pragma once
// The system's question box for a launcher without its window (direct play).
#include <string>

namespace trvs::classic {

// Asks a yes/no question with the exclamation icon and returns true for yes. On Windows the
// system's message box; elsewhere a toolkit dialog when a display is there, else the text on
// standard error (and no).
bool ask_yes_no(const std::string& text, const std::string& caption);

}  // namespace trvs::classic
