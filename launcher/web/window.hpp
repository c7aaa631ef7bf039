#pragma once
// The web window: the page in the system's web view (WebKitGTK on Linux, Edge WebView2 on
// Windows) around the host object Api. The page reaches Api through one bridge, window.trvsHost;
// the host pushes events with window.tvr.event(kind, data).
#include <optional>
#include <string>

#include "web/api.hpp"

namespace trvs::web {

// Whether the web view can show the page: on Windows only the Edge engine counts (never the old
// Internet Explorer one), elsewhere wxWebView's WebKit engine. Any failure of the test: false.
bool available();

// Shows the web window and returns when it is gone. False when the classic window must open
// instead: the web view is not available, or the page stayed blank and the watchdog closed the
// window. Throws when the window cannot be made (the page files missing, for one).
bool run(ApiServices services);

// The window's size from the scale, each side cut to a whole number.
struct WindowSize {
  int width = 0, height = 0, min_width = 0, min_height = 0;
};
// The scale of the window from the system's DPI: DPI / 96, at least 1.0; 1.0 when unknown.
double window_scale(std::optional<double> dpi);
WindowSize window_size(double scale);

// The window's background before the page paints: the theme's colour, corvin's for any value
// that is not a theme name.
std::string background_colour(const Settings& settings);

// The script put into every document before its own scripts: defines window.trvsHost.
std::string bridge_script();
// The script that hands one call's end to the page: resolves (ok) with `value`, or rejects with
// the error text `value`, the call `id` (the page's own id, given back as it came).
std::string settle_script(const Json& id, bool ok, const Json& value);
// The script that pushes one event into the page.
std::string event_script(const std::string& kind, const Json& data);

}  // namespace trvs::web
