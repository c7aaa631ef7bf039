#pragma once
// Where a window opens: inside the work area of its screen (the screen without the task bar or
// the desktop's panels), at the size it asks for where that fits, never larger than the area.
#include <optional>

class wxTopLevelWindow;

namespace trvs::wx {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

struct Placement {
  Box frame;                         // the window's outer rectangle
  int min_width = 0, min_height = 0;
  bool operator==(const Placement&) const = default;
};

// The wanted size and the minimum, each cut to the work area, the window centred in it.
Placement fit_window(int width, int height, int min_width, int min_height, const Box& area);

// The same for a window that belongs to another (a dialog over the launcher): centred over
// `owner` as far as the area allows, never outside it.
Placement fit_window(int width, int height, int min_width, int min_height, const Box& area, const Box& owner);

// The work area of the screen that holds `window` (the main screen when it is on none).
Box work_area(const wxTopLevelWindow* window);

// Sizes and places `frame` by fit_window, in `area` or else its screen's work area.
void place_window(wxTopLevelWindow* frame, int width, int height, int min_width, int min_height,
                  std::optional<Box> area = std::nullopt);
// Sizes and places `dialog` over `owner` the same way.
void place_over(wxTopLevelWindow* dialog, const wxTopLevelWindow* owner, int width, int height, int min_width,
                int min_height, std::optional<Box> area = std::nullopt);

}  // namespace trvs::wx
