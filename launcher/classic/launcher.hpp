#pragma once
// The classic window's frame: banner, tab bar, the page of the chosen tab, the update bar and the
// footer with the play button; the control kit every page is made of; the play and update flow;
// the window's state. Each tab is an object of its own (game_tab.hpp, graphics_tab.hpp, ...) that
// the frame owns. It asks the core and draws; slow work runs on background threads that hand
// results back to the window's thread and never touch a widget.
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

#include "classic/advanced_tab.hpp"
#include "classic/controls_tab.hpp"
#include "classic/game_tab.hpp"
#include "classic/graphics_tab.hpp"
#include "classic/look.hpp"
#include "classic/online_tab.hpp"
#include "core/banner.hpp"
#include "core/game_session.hpp"
#include "core/room.hpp"
#include "core/run_report.hpp"
#include "core/settings.hpp"
#include "update/self_update.hpp"
#include "wx/placement.hpp"

class wxBitmap;
class wxBoxSizer;
class wxDialog;
class wxFrame;
class wxPanel;
class wxScrolledWindow;
class wxSizer;
class wxStaticText;
class wxTimer;
class wxWindow;

namespace trvs::classic {

class CheckBox;
class ChoiceBox;
class FlatLabel;

enum class BoxLevel { info, warning, error };

// The answer to the question after an error exit: the run's folder, the log viewer, or neither.
enum class LogsAnswer { folder, viewer, none };

// How the window reaches the player and the system, so tests can stand in for each. An empty
// function takes the real one (a message box titled "Tarvos Rift", the folder dialog, ...).
struct Services {
  // The room service of the online tab (null: the port has none).
  std::shared_ptr<RoomService> rooms;
  // A yes/no question; true for yes.
  std::function<bool(const std::string& text)> ask;
  // The question after an error exit.
  std::function<LogsAnswer(const std::string& text)> ask_logs;
  // An information, warning or error box.
  std::function<void(const std::string& text, BoxLevel level)> tell;
  // The folder dialog titled `title`, opening at `start` (empty: anywhere); nothing when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::string& title, const std::filesystem::path& start)>
      choose_folder;
  // Both throw IoError when no such program starts, and call the second argument (on any thread)
  // when one started but could not open what it was given.
  std::function<void(const std::filesystem::path&, const platform::OpenFailed&)> open_folder;
  std::function<void(const std::string&, const platform::OpenFailed&)> open_url;
  // The open-file dialog listing kinds of file (name, pattern), the save-file dialog proposing a
  // file name ("Host-connection.zip"); nothing when cancelled. Unset: the toolkit's dialogs.
  using FileFilters = std::vector<std::pair<std::string, std::string>>;
  std::function<std::optional<std::filesystem::path>(const std::string& title, const FileFilters& filters)> open_file;
  std::function<std::optional<std::filesystem::path>(const std::string& title, const std::string& name)> save_file;
  // Puts a text on the clipboard; false when the clipboard cannot be had.
  std::function<bool(const std::string&)> copy_text;
  // The newer release than a version, or nothing (update::check).
  std::function<std::optional<update::Release>(const std::string& version)> check_release;
  // Starts the update's install script (update::run_script) and ends the process (exit_for_update).
  std::function<void(const std::filesystem::path&)> run_update_script;
  std::function<void()> exit_for_update;
  // Whether this is the packaged executable that an update replaces.
  bool frozen = true;
  // The work area the window opens in; unset: that of its screen.
  std::optional<wx::Box> work_area;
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
  // The tab `step` places after the current one (before it when negative), round the row.
  void next_tab(int step);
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
  // Gives a label of the page its text, wrapped at px(wanted) or at the page's inner edge when
  // that is nearer; the page wraps it again whenever its width changes, so no line is cut.
  void wrap_text(wxStaticText* label, const std::string& text, int wanted = 820);
  FlatLabel* button(wxWindow* parent, const std::string& text, std::function<void()> command, bool primary = false);
  wxBoxSizer* row(wxWindow* parent, wxSizer* sizer, const std::string& caption);
  ChoiceBox* choice(wxWindow* parent, wxSizer* sizer, const std::string& caption, const std::vector<std::string>& values,
                   const std::vector<std::string>& labels, const std::string& current,
                   std::function<void(const std::string&)> changed, const std::string& help = "");
  void check(wxWindow* parent, wxSizer* sizer, const std::string& caption, const std::string& key,
             const std::string& help = "");
  void inline_check(wxWindow* parent, wxBoxSizer* row, const std::string& caption, const std::string& key);
  void set_graphic(const std::string& key, const std::string& value);

  // Pieces the tabs share: what changed when the player chose another game folder (the banner's
  // picture and the window's icon come from it).
  void new_game_folder();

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
  // The log viewer on the last run (the game this window started last, else the newest run);
  // a box says so before the first game.
  void show_logs();

  // ---- state (Parts of the window read and change these on the window's thread) ----
  wxFrame* window = nullptr;
  Services services;
  HeldSettings held;  // both settings maps with what the files held when last read
  Settings& settings = held.launcher;
  Settings& graphics = held.graphics;
  std::shared_ptr<GameSession> process;  // the game that runs (campaign or room), shared with its waiter
  LastGame last_game;                    // the game started last, for the log viewer
  double scale = 1.0;
  std::optional<std::string> current_tab;
  bool game_ok = false;
  std::optional<update::Release> update_info;
  bool updating = false;

  // What the window shows (absent when not on screen).
  wxPanel* banner = nullptr;
  wxPanel* tabbar = nullptr;
  wxPanel* body = nullptr;
  wxPanel* update_bar = nullptr;
  FlatLabel* play_button = nullptr;
  wxStaticText* status = nullptr;
  std::map<std::string, FlatLabel*> tab_labels;
  std::vector<std::pair<std::string, std::string>> tabs;  // key, title
  wxScrolledWindow* canvas = nullptr;
  wxPanel* page = nullptr;
  wxDialog* log_viewer = nullptr;

  // The tabs, each with its page and what it keeps between drawings.
  GameTab game_tab{*this};
  GraphicsTab graphics_tab{*this};
  ControlsTab controls_tab{*this};
  CheatsTab cheats_tab{*this};
  OnlineTab online_tab{*this};
  AdvancedTab advanced_tab{*this};

  // Sets the status line's text and colour (nothing when the footer is not there).
  void set_status(const std::string& text, std::string_view colour);
  // A message box titled "Tarvos Rift" (or the test's stand-in).
  void tell(const std::string& text, BoxLevel level);
  bool ask(const std::string& text);
  LogsAnswer ask_logs(const std::string& text);
  // Puts a text on the clipboard; false when the clipboard cannot be had.
  bool copy_text(const std::string& text);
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
  // The page laid out again with its scrollable height refitted; the wheel bound on a widget
  // and its children, so that it scrolls the page.
  void layout_page();
  void bind_wheel(wxWindow* widget);
  // Opens a folder in the file manager, an address in the browser; when nothing can, a box says
  // so with the path or address, which the player may copy.
  void open(const std::filesystem::path& folder);
  void visit(const std::string& url);
  // Writes both settings maps (a failure is shown).
  void save_settings();
  // Reads both settings files again (a failure is shown; the maps stay as they were).
  void reload_settings();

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
  // The page's wrapped labels: their whole text, the width they ask for and the one they have.
  struct Wrapped {
    wxStaticText* label;
    wxString text;
    int wanted, width;
  };
  std::vector<Wrapped> wrapped_;
  bool fit(Wrapped& wrapped);
  bool rewrap();
  std::optional<RgbImage> icon_;

  void build_tabbar(wxSizer* sizer);
  void build_footer(wxSizer* sizer);
  void build_page(const std::string& key);
  void wheel(int delta);
  void on_banner_paint(wxWindow* panel);
  void forget_page();
  Tab& tab(const std::string& key);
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
CheckBox* themed_check_box(wxWindow* parent, const std::string& caption, bool on);
// A field of the page's kind round a control: a one-pixel LINE frame round FIELD, the control
// `inset` pixels inside. `make` builds the control on the field it is given. The frame is what
// goes into a sizer; with `ring` it turns ACCENT while the control has the focus.
wxPanel* framed_field(wxWindow* parent, int inset, const std::function<wxWindow*(wxWindow* field)>& make,
                      bool ring = false);

}  // namespace trvs::classic
