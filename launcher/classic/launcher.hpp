#pragma once
// The classic window: banner, tab bar, the page of the chosen tab, the update bar and the footer
// with the play button; the control kit every page is made of; the play and update flow. It asks
// the core and draws; slow work runs on background threads that hand results back to the
// window's thread and never touch a widget.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

#include "classic/controls_tab.hpp"
#include "classic/graphics_tab.hpp"
#include "classic/look.hpp"
#include "classic/online_tab.hpp"
#include "core/banner.hpp"
#include "core/game_session.hpp"
#include "core/room.hpp"
#include "core/settings.hpp"
#include "update/self_update.hpp"

class wxBitmap;
class wxBoxSizer;
class wxCheckBox;
class wxChoice;
class wxFrame;
class wxPanel;
class wxScrolledWindow;
class wxSizer;
class wxSlider;
class wxStaticText;
class wxTimer;
class wxWindow;

namespace trvs::classic {

class FlatLabel;

enum class BoxLevel { info, warning, error };

// How the window reaches the player and the system, so tests can stand in for each. An empty
// function takes the real one (a message box titled "Tarvos Rift", the folder dialog, ...).
struct Services {
  // The room service of the online tab (null: the port has none).
  std::shared_ptr<RoomService> rooms;
  // A yes/no question; true for yes.
  std::function<bool(const std::string& text)> ask;
  // An information, warning or error box.
  std::function<void(const std::string& text, BoxLevel level)> tell;
  // The folder dialog titled `title`, opening at `start` (empty: anywhere); nothing when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::string& title, const std::filesystem::path& start)>
      choose_folder;
  std::function<void(const std::filesystem::path&)> open_folder;
  std::function<void(const std::string&)> open_url;
  // The open-file dialog with its filters (name, pattern), the save-file dialog proposing a file
  // name with a default extension ("Host-connection.zip", ".zip"); nothing when cancelled.
  using FileFilters = std::vector<std::pair<std::string, std::string>>;
  std::function<std::optional<std::filesystem::path>(const std::string& title, const FileFilters& filters)> open_file;
  std::function<std::optional<std::filesystem::path>(const std::string& title, const std::string& name,
                                                     const std::string& extension)>
      save_file;
  // Puts a text on the clipboard; false when the clipboard cannot be had.
  std::function<bool(const std::string&)> copy_text;
  // The newer release than a version, or nothing (update::check).
  std::function<std::optional<update::Release>(const std::string& version)> check_release;
  // Starts the update's install script (update::run_script) and ends the process (exit_for_update).
  std::function<void(const std::filesystem::path&)> run_update_script;
  std::function<void()> exit_for_update;
  // Whether this is the packaged executable that an update replaces.
  bool frozen = true;
  // The donation page and the community invitation.
  std::string donate_url;
  std::string discord_url;
  // The settings as the launcher read them at its start; the window reads them itself when absent.
  std::optional<HeldSettings> settings;
};
Services default_services();

class Launcher {
 public:
  Launcher(wxFrame* window, Services services);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // ---- frame ----
  int px(double value) const { return classic::px(scale, value); }
  void style();
  void build();
  void show_tab(const std::string& key);
  void set_language(const std::string& code);
  const std::optional<RgbImage>& load_art();
  void draw_banner();
  void set_window_icon();
  void play_hover(bool inside);
  void update_play_state();
  void close();
  bool closed() const { return window == nullptr; }

  // ---- control kit ----
  wxStaticText* heading(wxWindow* parent, wxSizer* sizer, const std::string& text, int above = 0, int below = 6);
  wxStaticText* note(wxWindow* parent, wxSizer* sizer, const std::string& text, std::string_view colour = colour::MUTED,
                     int wrap = 820);
  FlatLabel* button(wxWindow* parent, const std::string& text, std::function<void()> command, bool primary = false);
  wxBoxSizer* row(wxWindow* parent, wxSizer* sizer, const std::string& caption);
  wxChoice* choice(wxWindow* parent, wxSizer* sizer, const std::string& caption, const std::vector<std::string>& values,
                   const std::vector<std::string>& labels, const std::string& current,
                   std::function<void(const std::string&)> changed, const std::string& help = "");
  void check(wxWindow* parent, wxSizer* sizer, const std::string& caption, const std::string& key,
             const std::string& help = "");
  void inline_check(wxWindow* parent, wxBoxSizer* row, const std::string& caption, const std::string& key);
  void set_graphic(const std::string& key, const std::string& value);
  static std::string ot(std::string_view key);

  // ---- game tab ----
  void game_tab(wxWindow* parent, wxSizer* sizer);
  void fov_section(wxWindow* parent, wxSizer* sizer);
  void refresh_cache_size();
  void refresh_game();
  void choose_game();
  void choose_update();
  void clear_cache();

  // ---- graphics tab ----
  void graphics_tab(wxWindow* parent, wxSizer* sizer);
  void set_window_size(const std::string& value);
  // The FSR 4 files row with its note (placed by the advanced tab).
  void fsr4_row(wxWindow* parent, wxSizer* sizer);

  // ---- controls tab ----
  void controls_tab(wxWindow* parent, wxSizer* sizer);
  void mouse_section(wxWindow* parent, wxSizer* sizer);
  void mouse_turn_section(wxWindow* parent, wxSizer* sizer);
  void pad_extra_section(wxWindow* parent, wxSizer* sizer);
  void quick_menu_section(wxWindow* parent, wxSizer* sizer);
  void prompt_style_changed(const std::string& value);
  void capture_key(const std::string& name);
  void bind_mouse_capture();
  void cancel_capture();
  // A key press during a capture: the toolkit's key symbol name (gdk_keyval_name of the raw key
  // code) and, on Windows, the virtual-key code.
  void key_pressed(const std::string& keysym, int virtual_key = 0);
  // Takes a key for the button being captured; nothing: a key the port cannot read.
  void assign_key(const std::optional<std::string>& key);
  void set_pad(const std::string& name, const std::string& value);
  void reset_controls();

  // ---- advanced and cheats tabs ----
  void advanced_tab(wxWindow* parent, wxSizer* sizer);
  void cheats_tab(wxWindow* parent, wxSizer* sizer);
  void perf_section(wxWindow* parent, wxSizer* sizer);
  void reset_all();

  // ---- online tab ----
  void online_tab(wxWindow* parent, wxSizer* sizer);
  // Opens a room in the background: no connection hosts, a connection (possibly empty) joins.
  void online_start(const std::string& nickname, const std::optional<std::filesystem::path>& connection,
                    const std::string& code);
  void online_play();
  void online_game_ended();
  // Whether the room being opened has ended; its end on the window's thread.
  void online_poll();
  // The buttons "Choose…" (the host's connection file), "Save connection file…" (a copy of the
  // room's `archive`) and "Close the room" / "Leave the room".
  void online_choose_connection();
  void online_save_connection(const std::string& archive);
  void online_close();
  // Draws the online page again when it is the one shown, at the same scroll position.
  void online_redraw();
  // What the play button and the room's play share (play_flow.cpp). Why a game did not start: the
  // folders' warning with the game tab, or the error.
  void not_started(const GameNotStarted& e);
  // A game has started: it becomes `process`, the footer says so, and a waiter hands its end to
  // `ended` on the window's thread (nothing: waiting failed, the game counts as ended).
  void game_started(std::shared_ptr<GameSession> session, std::function<void(const std::optional<GameEnd>&)> ended);

  // ---- play and update flow ----
  void check_updates(bool quiet);
  void update_checked(std::optional<update::Release> release, std::optional<std::string> error, bool quiet);
  void show_update_bar();
  void install_update();
  void update_failed(const std::string& error);
  void play();
  void game_ended(const std::optional<GameEnd>& end);

  // ---- state (Parts of the window read and change these on the window's thread) ----
  wxFrame* window = nullptr;
  Services services;
  HeldSettings held;  // both settings maps with what the files held when last read
  Settings& settings = held.launcher;
  Settings& graphics = held.graphics;
  std::shared_ptr<GameSession> process;  // the game that runs (campaign or room), shared with its waiter
  std::optional<std::string> capturing;
  double scale = 1.0;
  std::optional<std::string> current_tab;
  bool game_ok = false;
  std::optional<update::Release> update_info;
  bool updating = false;
  // The room object of the online tab, made at its first host or join and kept for the window's
  // life (shared with the task that opens a room).
  std::shared_ptr<Room> online;
  bool online_busy = false;
  std::filesystem::path online_connection;

  // What the window shows (absent when not on screen).
  wxPanel* banner = nullptr;
  wxPanel* tabbar = nullptr;
  wxPanel* body = nullptr;
  wxPanel* update_bar = nullptr;
  FlatLabel* play_button = nullptr;
  wxStaticText* status = nullptr;
  std::map<std::string, FlatLabel*> tab_labels;
  std::vector<std::pair<std::string, std::string>> tabs;  // key, title
  // Game tab.
  FlatLabel* game_entry = nullptr;
  wxPanel* update_frame = nullptr;
  wxStaticText* game_status = nullptr;
  wxStaticText* cache_note = nullptr;
  wxScrolledWindow* canvas = nullptr;
  wxPanel* page = nullptr;
  // Graphics and advanced tabs: the FSR 4 row.
  Fsr4Row fsr4;
  // Controls tab: each button's key cell on the page on screen.
  std::map<std::string, FlatLabel*> key_labels;
  ControlsPage controls;
  // Online tab.
  OnlinePage online_page;

  // Sets the status line's text and colour (nothing when the footer is not there).
  void set_status(const std::string& text, std::string_view colour);
  // A message box titled "Tarvos Rift" (or the test's stand-in).
  void tell(const std::string& text, BoxLevel level);
  bool ask(const std::string& text);
  // Runs `work` on a background thread; it hands results back with `post`. What it raises is
  // written to standard error and ends only the task.
  void background(std::function<void()> work);
  // Queues `work` for the window's thread; dropped once the window is closed.
  using Post = std::function<void(std::function<void()>)>;
  void post(std::function<void()> work);
  // The same for background threads: it stays safe to call after the window (and this object)
  // is gone, so a thread takes a copy instead of calling `post` on `this`.
  Post poster() const;
  // Whether a widget pointer still names a widget of the page on screen.
  bool on_screen(wxWindow* widget) const;

 private:
  struct Guard {
    std::mutex mutex;
    bool alive = true;
  };
  std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();

  BannerCache banner_cache_;
  std::optional<RgbImage> no_art_;
  std::unique_ptr<wxBitmap> banner_bitmap_;
  const RgbImage* banner_source_ = nullptr;  // what banner_bitmap_ was made from
  std::unique_ptr<wxTimer> warn_timer_;
  wxPanel* root_ = nullptr;
  wxBoxSizer* update_slot_ = nullptr;
  std::optional<RgbImage> icon_;
  bool play_hovered_ = false;

  void build_tabbar(wxSizer* sizer);
  void build_footer(wxSizer* sizer);
  void build_page(const std::string& key);
  void layout_page();
  void wheel(int delta);
  void bind_wheel(wxWindow* widget);
  void on_banner_paint(wxWindow* panel);
  void forget_page();
  void open(const std::filesystem::path& folder);
  void save_settings();
  // Reads both settings files again (a failure is shown; the maps stay as they were).
  void reload_settings();
};

// Colours and fonts of the window.
wxColour wx_colour(std::string_view hex);
wxFont ui_font(int points, bool bold = false, std::string_view family = UI_FONT);
// A text in the window's font at `points`, in `colour`; `style` as wxStaticText takes it.
wxStaticText* styled_text(wxWindow* parent, const std::string& text, std::string_view colour, int points,
                          bool bold = false, long style = 0);
// A value shown beside a slider: MUTED, 9, `chars` characters wide, never resizing the line.
wxStaticText* value_label(wxWindow* parent, int chars);
// A check box in the page's colours.
wxCheckBox* themed_check_box(wxWindow* parent, const std::string& caption, bool on);

}  // namespace trvs::classic
