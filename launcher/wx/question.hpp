#pragma once
// The toolkit's message and question boxes: their buttons in the launcher's language, and the
// yes/no question of a launcher without its window (direct play).
#include <optional>
#include <string>

class wxMessageDialog;

namespace trvs::wx {

// Gives a box's buttons (OK, Yes, No, Cancel) the launcher's words, never the system's.
void launcher_buttons(wxMessageDialog& box);

// Asks a yes/no question with the exclamation icon and returns true for yes, in a toolkit of its
// own for this one question. Nothing when no question can be shown (no display, or the toolkit
// cannot start).
std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption);

}  // namespace trvs::wx
