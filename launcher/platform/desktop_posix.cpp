// The desktop without a toolkit on POSIX systems: no boxes, no DPI of its own, the theme's title bar.
#include "platform/desktop.hpp"

namespace trvs::platform {

std::optional<bool> system_question(const std::string&, const std::string&) { return std::nullopt; }

void system_error_box(const std::string&, const std::string&) {}

std::optional<double> system_dpi() { return std::nullopt; }

void dark_title_bar(void*) {}

}  // namespace trvs::platform
