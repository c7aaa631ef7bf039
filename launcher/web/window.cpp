#include "web/window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/webview.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#include <gdk/gdk.h>
#endif

#include "core/catalogue.hpp"
#include "core/identity.hpp"
#include "core/options.hpp"
#include "core/room.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "web/gpu.hpp"
#include "web/page.hpp"
#include "wx/file_dialogs.hpp"
#include "wx/placement.hpp"
#include "wx/text.hpp"
#include "wx/toolkit.hpp"

namespace trvs::web {

namespace {

constexpr const char* TITLE = "Tarvos Rift";
constexpr const char* HANDLER = "trvs_host";

#if wxUSE_WEBVIEW_EDGE
const char* const BACKEND = wxWebViewBackendEdge;
#else
const char* const BACKEND = wxWebViewBackendDefault;
#endif

std::string json_text(const Json& value) {
  // ASCII only: the text goes into a script, where any character of its own is escaped.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The system's DPI, or nothing when it cannot be read.
std::optional<double> system_dpi() {
  if (const auto dpi = platform::system_dpi()) return dpi;
#ifdef __WXGTK__
  // The desktop's font DPI (Xft.dpi) is what the player sets as the display's scaling; GTK's own
  // scale factor (GDK_SCALE) already applies to every size given to the toolkit.
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return std::nullopt;
  const double dpi = gdk_screen_get_resolution(screen);
  if (dpi <= 0) return std::nullopt;
  return dpi;
#else
  return std::nullopt;
#endif
}

// Everything the window's thread shares with page calls, events, dialogs and the watchdog. It
// lives as long as any of them holds it; the web view itself is only touched on the window's
// thread, and only while `view` is set.
struct Shared {
  std::mutex mutex;
  bool alive = true;              // the window exists (guarded by mutex)
  wxFrame* frame = nullptr;       // window thread only
  wxWebView* view = nullptr;      // window thread only; null once the window ends
  wxDialog* dialog = nullptr;     // window thread only: the file dialog open now
  wxFrame* ending = nullptr;      // window thread only: the window to destroy after that dialog
  std::atomic<bool> closed{false};  // the player closed the window
  std::atomic<bool> blank{false};   // the watchdog found the page blank

  bool is_alive() {
    std::lock_guard lock(mutex);
    return alive;
  }

  // Queues `work` for the window's thread while the window exists; false when it is gone. Never
  // waits for the window's thread.
  bool post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (!alive || !wxTheApp) return false;
    wxTheApp->CallAfter(std::move(work));
    return true;
  }

  // Window thread: runs a script in the page, when there still is one.
  void run_script(const std::string& script) {
    if (view) view->RunScriptAsync(wx::text(script));
  }

  // Window thread: ends the window. From here on nothing reaches the web view.
  void end_window() {
    {
      std::lock_guard lock(mutex);
      alive = false;
    }
    view = nullptr;
    if (!frame) return;
    wxFrame* gone = frame;
    frame = nullptr;
    if (dialog) {
      // A dialog of the window is waiting for the player (an update install or the watchdog
      // ends the window): it answers "cancelled" first, and the window goes once the dialog
      // itself is gone (see after_dialog).
      dialog->EndModal(wxID_CANCEL);
      ending = gone;
    } else {
      gone->Destroy();
    }
  }

  // Window thread, once a dialog has been destroyed: ends the window if it was to end meanwhile.
  void after_dialog() {
    if (wxFrame* gone = std::exchange(ending, nullptr)) gone->Destroy();
  }

  // Window thread: shows a file dialog of the window, which end_window can close meanwhile.
  wx::ShowDialog shown_here() {
    return [this](wxDialog& chooser) {
      dialog = &chooser;
      struct Open {
        wxDialog*& slot;
        ~Open() { slot = nullptr; }
      } open{dialog};
      return chooser.ShowModal();
    };
  }
};

// The window as Api sees it.
class WindowHost : public PageHost {
 public:
  explicit WindowHost(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void emit(const std::string& kind, const Json& data) override {
    auto shared = shared_;
    shared->post([shared, script = event_script(kind, data)] { shared->run_script(script); });
  }

  std::optional<std::filesystem::path> choose_folder(const std::string& title,
                                                     const std::filesystem::path& start) override {
    return ask([title, start](Shared& shared) { return wx::choose_folder(shared.frame, title, start, shared.shown_here()); });
  }

  std::optional<std::filesystem::path> choose_connection_file() override {
    return ask([](Shared& shared) {
      return wx::open_file(shared.frame, web_tr("online_connection"), connection_kinds(), shared.shown_here());
    });
  }

  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& name) override {
    return ask([title, name](Shared& shared) { return wx::save_file(shared.frame, title, name, shared.shown_here()); });
  }

  void destroy_window() override {
    auto shared = shared_;
    shared->post([shared] { shared->end_window(); });
  }

 private:
  using Answer = std::optional<std::filesystem::path>;

  // Runs a dialog on the window's thread and waits for its answer (never called on that
  // thread). A window that ends meanwhile answers "cancelled".
  Answer ask(std::function<Answer(Shared&)> show) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    auto shared = shared_;
    const bool queued = shared->post([shared, answer, show = std::move(show)] {
      Answer chosen;
      // One dialog at a time; a window that has ended shows none.
      if (shared->frame && !shared->dialog) {
        try {
          chosen = show(*shared);
        } catch (...) {
        }
        shared->after_dialog();
      }
      answer->set_value(std::move(chosen));
    });
    if (!queued) return std::nullopt;
    while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
      if (!shared->is_alive()) return std::nullopt;
    return future.get();
  }

  std::shared_ptr<Shared> shared_;
};

// Api may still hold the window's address in work of its own that began before the window
// ended; such objects stay (one small object per window) so that a late call finds a closed
// window, never freed memory. Never destroyed, so not even at exit.
void keep(std::unique_ptr<WindowHost> host) {
  static auto* kept = new std::vector<std::unique_ptr<WindowHost>>;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  kept->push_back(std::move(host));
}

// Hands a call's end to the page (any thread).
void settle(const std::shared_ptr<Shared>& shared, const Json& id, bool ok, const Json& value) {
  shared->post([shared, script = settle_script(id, ok, value)] { shared->run_script(script); });
}

// One page call from the bridge, on a thread of its own: the window keeps drawing, and several
// calls can be under way at once.
void start_call(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Api>& api, const wxString& message) {
  Json request;
  try {
    request = Json::parse(message.utf8_string());
  } catch (const Json::exception&) {
    std::fprintf(stderr, "Tarvos Rift: a page message that is not JSON was ignored\n");
    return;
  }
  if (!request.is_object() || !request.contains("id")) {
    std::fprintf(stderr, "Tarvos Rift: a page message without a call id was ignored\n");
    return;
  }
  const Json id = request["id"];
  const Json name = request.value("call", Json());
  const Json args = request.value("args", Json::array());
  try {
    std::thread([shared, api, id, name, args] {
      try {
        if (!name.is_string()) throw CallError("not a page call: " + json_text(name));
        settle(shared, id, true, api->call(name.get<std::string>(), args));
      } catch (const std::exception& e) {
        settle(shared, id, false, std::string(e.what()));
      } catch (...) {
        settle(shared, id, false, std::string("the call failed"));
      }
    }).detach();
  } catch (const std::exception& e) {
    // No thread for it (the system is out of them): the page hears so at once.
    settle(shared, id, false, std::string(e.what()));
  }
}

// The web view's own background before the page paints (the toolkit's colour does not reach
// the engine's drawing on every system).
void paint_view_background(wxWebView* view, const wxColour& colour) {
#if defined(__WXGTK__)
  // WebKitGTK's webkit_web_view_set_background_color, looked up in the engine wx loaded: the
  // engine's development headers are not needed for one call of its stable interface.
  using SetBackground = void (*)(void*, const GdkRGBA*);
  if (auto set = reinterpret_cast<SetBackground>(dlsym(RTLD_DEFAULT, "webkit_web_view_set_background_color"))) {
    const GdkRGBA rgba{colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0, 1.0};
    if (void* native = view->GetNativeBackend()) set(native, &rgba);
  }
#else
  view->SetBackgroundColour(colour);
#endif
}

// Navigation away from the page is refused: the page is handed over as text (its address is
// about: or data:), and any other document would get the bridge to the launcher.
bool page_address(const wxString& url) { return url.StartsWith("about:") || url.StartsWith("data:"); }

}  // namespace

// ---- pure parts ----

double window_scale(std::optional<double> dpi) {
  if (!dpi || !std::isfinite(*dpi)) return 1.0;
  return std::max(1.0, *dpi / 96.0);
}

WindowSize window_size(double scale) {
  auto cut = [scale](int size) { return static_cast<int>(size * scale); };
  return {cut(1180), cut(780), cut(960), cut(640)};
}

std::string background_colour(const Settings& settings) {
  const auto it = settings.find("launcher_theme");
  const std::string theme = shown_choice(option("launcher_theme"), it != settings.end() ? *it : Settings());
  for (const Theme& each : THEMES)
    if (each.name == theme) return std::string(each.background);
  return std::string(THEMES[0].background);
}

std::string bridge_script() {
  return R"JS((function () {
  "use strict";
  if (window.trvsHost) return;
  var pending = new Map();
  var next = 1;
  var ready = false;
  function post(text) {
    if (window.trvs_host && typeof window.trvs_host.postMessage === "function") window.trvs_host.postMessage(text);
    else window.webkit.messageHandlers.trvs_host.postMessage(text);
  }
  var host = {
    call: function (name, args) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          post(JSON.stringify({ id: id, call: name, args: args === undefined ? [] : args }));
        } catch (e) {
          pending.delete(id);
          reject(e);
        }
      });
    },
    _settle: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value);
      else p.reject(new Error(value));
    },
    _ready: function () {
      if (ready) return;
      ready = true;
      window.dispatchEvent(new Event("trvshostready"));
    }
  };
  Object.defineProperty(host, "ready", { get: function () { return ready; }, enumerable: true });
  Object.defineProperty(window, "trvsHost", { value: host, writable: false, configurable: false });
})();
)JS";
}

std::string settle_script(const Json& id, bool ok, const Json& value) {
  return "window.trvsHost && window.trvsHost._settle(" + json_text(id) + ", " + (ok ? "true" : "false") + ", " +
         json_text(value) + ")";
}

std::string event_script(const std::string& kind, const Json& data) {
  return "window.tvr && window.tvr.event(" + json_text(Json(kind)) + ", " + json_text(data) + ")";
}

// ---- the window ----

bool available() {
  try {
    wxLogNull quiet;
    return wxWebView::IsBackendAvailable(BACKEND);
  } catch (...) {
    return false;
  }
}

bool run(ApiServices services) {
  if (!available()) return false;

  // This copy decides the GPU mode and guards the watchdog.
  const Settings start_settings = services.settings ? services.settings->launcher : load_launcher();
  if (apply_gpu_mode(start_settings)) {
#ifdef __WXGTK__
    // WebKitGTK reads WEBKIT_DISABLE_COMPOSITING_MODE when its web process starts: any value but
    // "0" turns hardware acceleration off (the same as the hardware-acceleration policy NEVER).
    // A value the player set is left as it is.
    if (!platform::get_env("WEBKIT_DISABLE_COMPOSITING_MODE"))
      platform::set_env("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
#endif
  }

  auto api = Api::make(std::move(services));
  wx::Toolkit toolkit;

  auto shared = std::make_shared<Shared>();
  auto host = std::make_unique<WindowHost>(shared);
  // However run ends: nothing reaches the web view any more, and Api no longer knows the window.
  struct Ending {
    Shared& shared;
    Api& api;
    std::unique_ptr<WindowHost>& host;
    ~Ending() {
      shared.end_window();
      api.attach(nullptr);
      keep(std::move(host));
    }
  } ending{*shared, *api, host};

  const std::string html = page_html();
  const WindowSize size = window_size(window_scale(system_dpi()));
  const bool debug = !platform::get_env("TRVS_WEB_DEBUG").value_or("").empty();
  const wxColour background(wx::text(background_colour(start_settings)));

  auto* frame = new wxFrame(nullptr, wxID_ANY, TITLE);
  shared->frame = frame;
  // Never larger than the screen's work area, however high its scale.
  wx::place_window(frame, size.width, size.height, size.min_width, size.min_height);
  frame->SetBackgroundColour(background);
  wx::set_launcher_icon(frame);

  wxWebView* view = wxWebView::New(frame, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition, frame->GetClientSize(),
                                   BACKEND);
  if (!view) throw std::runtime_error("the web view could not be made");
  shared->view = view;
  paint_view_background(view, background);
  view->SetBackgroundColour(background);
  view->EnableAccessToDevTools(debug);
  view->EnableContextMenu(debug);
  // Private mode: wx 3.2 makes the view in the engine's default session and offers no way to
  // ask for another. WebKitGTK could keep nothing with an ephemeral web context
  // (webkit_web_context_new_ephemeral), Edge with its InPrivate controller option, both only
  // for a view made with them (wx 3.3's wxWebViewConfiguration). What stands in: the page comes
  // as text with the base about:blank, an opaque origin that gets no cookies or storage to keep,
  // and it loads nothing from the network, so no cache holds anything of it.
  if (!view->AddScriptMessageHandler(HANDLER) || !view->AddUserScript(bridge_script(), wxWEBVIEW_INJECT_AT_DOCUMENT_START))
    throw std::runtime_error("the web view offers no bridge to the page");

  view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED,
             [shared, api](wxWebViewEvent& event) { start_call(shared, api, event.GetString()); });
  // The handler takes calls from the start of the document on; once the document is in, the
  // page learns so (it may wait for the event or read trvsHost.ready).
  view->Bind(wxEVT_WEBVIEW_LOADED, [shared](wxWebViewEvent&) {
    shared->run_script("window.trvsHost && window.trvsHost._ready()");
  });
  view->Bind(wxEVT_WEBVIEW_NAVIGATING, [](wxWebViewEvent& event) {
    if (!page_address(event.GetURL())) event.Veto();
  });
  view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent&) {
    // No second window: links leave through the page call open_url.
  });

  frame->Bind(wxEVT_CLOSE_WINDOW, [shared](wxCloseEvent& event) {
    // While a dialog waits for the player, the window stays: the dialog answers first.
    if (shared->dialog && event.CanVeto()) {
      event.Veto();
      return;
    }
    shared->closed = true;
    shared->end_window();
  });
  bool titled = false;
  frame->Bind(wxEVT_SHOW, [frame, titled](wxShowEvent& event) mutable {
    if (event.IsShown() && !titled) {
      titled = true;
      // The title bar in dark mode where the system has one (Windows).
      platform::dark_title_bar(static_cast<void*>(frame->GetHandle()));
    }
    event.Skip();
  });

  api->warm_up();
  view->SetPage(wx::text(html), "about:blank");
  api->attach(host.get());
  frame->Show();

  // The watchdog: a page that has not called `ready` in time on a start with the GPU is taken
  // for blank; the next start goes without the GPU, and the classic window opens now.
  std::thread([shared, api, start_settings] {
    const bool ready = api->wait_shown(WATCHDOG_WAIT);
    {
      std::lock_guard lock(shared->mutex);
      if (!page_blank(ready, !shared->alive || shared->closed, start_settings)) return;
      shared->blank = true;
    }
    try {
      remember_gpu_off();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    }
    shared->post([shared] { shared->end_window(); });
  }).detach();

  wxTheApp->OnRun();

  shared->end_window();
  api->attach(nullptr);
  api->close_room();
  return !shared->blank;
}

}  // namespace trvs::web
