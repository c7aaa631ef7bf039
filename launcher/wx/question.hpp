#pragma once
// The toolkit's yes/no question for a launcher without its window (direct play).
#include <optional>
#include <string>

namespace trvs::wx {

// Asks a yes/no question with the exclamation icon and returns true for yes, in a toolkit of its
// own for this one question. Nothing when no question can be shown (no display, or the toolkit
// cannot start).
std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption);

}  // namespace trvs::wx
