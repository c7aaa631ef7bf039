#include "wx/placement.hpp"

#include <algorithm>

#include <wx/display.h>
#include <wx/toplevel.h>

namespace trvs::wx {

Placement fit_window(int width, int height, int min_width, int min_height, const Box& area) {
  Placement out;
  // The minimums are cut first because std::clamp needs its low bound at or below its high one. A
  // 1280x800 window in a 1920x1040 area at (0, 40) opens at x = 320 and y = 40 + 120 = 160.
  out.min_width = std::min(min_width, area.width);
  out.min_height = std::min(min_height, area.height);
  out.frame.width = std::clamp(width, out.min_width, area.width);
  out.frame.height = std::clamp(height, out.min_height, area.height);
  out.frame.x = area.x + (area.width - out.frame.width) / 2;
  out.frame.y = area.y + (area.height - out.frame.height) / 2;
  return out;
}

Placement fit_window(int width, int height, int min_width, int min_height, const Box& area, const Box& owner) {
  Placement out = fit_window(width, height, min_width, min_height, area);
  auto centred = [](int start, int length, int size, int from, int room) {
    return std::clamp(start + (length - size) / 2, from, from + room - size);
  };
  out.frame.x = centred(owner.x, owner.width, out.frame.width, area.x, area.width);
  out.frame.y = centred(owner.y, owner.height, out.frame.height, area.y, area.height);
  return out;
}

Box work_area(const wxTopLevelWindow* window) {
  int index = wxDisplay::GetFromWindow(window);
  if (index == wxNOT_FOUND) index = 0;
  const wxRect r = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
  return {r.x, r.y, r.width, r.height};
}

namespace {

void apply(wxTopLevelWindow* window, const Placement& p) {
  window->SetMinSize(wxSize(p.min_width, p.min_height));
  window->SetSize(p.frame.x, p.frame.y, p.frame.width, p.frame.height);
}

}  // namespace

void place_window(wxTopLevelWindow* frame, int width, int height, int min_width, int min_height,
                  std::optional<Box> area) {
  apply(frame, fit_window(width, height, min_width, min_height, area ? *area : work_area(frame)));
}

void place_over(wxTopLevelWindow* dialog, const wxTopLevelWindow* owner, int width, int height, int min_width,
                int min_height, std::optional<Box> area) {
  const wxRect r = owner->GetScreenRect();
  apply(dialog, fit_window(width, height, min_width, min_height, area ? *area : work_area(owner),
                           {r.x, r.y, r.width, r.height}));
}

}  // namespace trvs::wx
