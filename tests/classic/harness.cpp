// What the classic window's tests share (see harness.hpp).
#include "harness.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include "classic/window.hpp"
#include "core/catalogue.hpp"
#include "fixtures/standin.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"
#include "support/ini.hpp"
#include "support/startup_options.hpp"
#include "wx/toolkit.hpp"

namespace trvs::classic::test_window {

using test::TempDir;
using test::write_bytes;

// The entry's classic window after the web window gave up: the language chosen from the
// settings, the toolkit started and ended once already in this process, then the classic window
// runs until it is closed.
int classic_after_toolkit() {
  // The language comes first so that the window is built with its texts in it.
  choose_language(load_launcher());
  { wx::Toolkit earlier; }
  // Returns once the window is closed. The line printed next is the sign of a normal end, and main
  // flushes it before leaving.
  run(nullptr);
  std::printf("classic window closed\n");
  return 0;
}

// ---- the display, the user folder and the toolkit, once for the program ----

namespace {

// Set once by the environment below. Tests share this path and empty the folder between them,
// because the process fixes its folders at first use.
fs::path g_user;
// Non-null between the environment's SetUp and TearDown; pump() must not be called outside that
// span.
wxGUIEventLoop* g_loop = nullptr;

// One X server, one user folder and one toolkit serve the whole run, since the toolkit and the
// process's folders are set up once per process.
class Display : public ::testing::Environment {
 public:
  // Each step relies on the one before: the server gives the display name, the toolkit opens that
  // display, and the event loop needs the toolkit.
  void SetUp() override {
    xvfb = std::make_unique<test::Xvfb>();
    ::setenv("DISPLAY", xvfb->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // Before anything asks for the process's folders: they are fixed at first use.
    g_user = user.path();
    ::setenv("TRVS_USER_DIR", g_user.c_str(), 1);
    ::unsetenv("TRVS_LAUNCHER_TAB");
    toolkit = std::make_unique<wx::Toolkit>();
    // A toolkit assertion fails the test instead of opening a dialog nobody answers.
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
      // Reported at the place where the toolkit's check failed, and as a non-fatal failure, so the
      // test continues.
      ADD_FAILURE_AT(file.utf8_string().c_str(), line) << "wx assertion " << cond.utf8_string() << ": " << msg.utf8_string();
    });
    // The tests never enter the toolkit's main loop, so they supply a loop of their own, make it
    // the active one and drive it by hand in pump().
    g_loop = new wxGUIEventLoop();
    wxEventLoopBase::SetActive(g_loop);
  }
  // Takes things down in reverse: the loop is made inactive before it is deleted, and the toolkit
  // ends while its display still exists.
  void TearDown() override {
    wxEventLoopBase::SetActive(nullptr);
    delete g_loop;
    g_loop = nullptr;
    toolkit.reset();
    xvfb.reset();
  }
  // Static so that display() can reach it without the environment object, which GoogleTest owns.
  static inline std::unique_ptr<test::Xvfb> xvfb;

 private:
  TempDir user;
  std::unique_ptr<wx::Toolkit> toolkit;
};
[[maybe_unused]] auto* const display_environment = ::testing::AddGlobalTestEnvironment(new Display);

}  // namespace

const fs::path& user_dir() { return g_user; }
test::Xvfb& display() { return *Display::xvfb; }

// Runs at least one round, even for a time of zero. A round empties the toolkit's queue, then
// handles posted events and idle work, and the 5 ms sleep keeps the wait from using a whole core.
void pump(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  do {
    while (g_loop->Pending()) g_loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
}

// Skips the leading '#' and reads the rest as hexadecimal: "#1A2B3C" gives 0x1A2B3C, or 1715004.
std::uint32_t rgb(std::string_view hex) { return static_cast<std::uint32_t>(std::stoul(std::string(hex.substr(1)), nullptr, 16)); }
// Packs the channels in the same layout as the text form, red highest, so the two can be compared
// directly; alpha is dropped.
std::uint32_t rgb(const wxColour& c) { return (std::uint32_t(c.Red()) << 16) | (std::uint32_t(c.Green()) << 8) | c.Blue(); }

void write_png(const fs::path& file, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &pixels[static_cast<std::size_t>((y * width + x) * 3)];
      // Red stays below 240 and green below 220, so the casts to a byte lose nothing. At width
      // 100, x = 50 gives 40 + 10000 / 100 = 140.
      p[0] = static_cast<std::uint8_t>(40 + 200 * x / width);
      p[1] = static_cast<std::uint8_t>(120 + 100 * y / height);
      p[2] = 200;
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // libpng creates the file but not the folders above it.
  fs::create_directories(file.parent_path());
  // The stride of 0 tells libpng that the rows are packed without padding, as they are in
  // `pixels`.
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr));
}


// ---- driving controls ----

std::string shown(const wxStaticText* label) {
  // Line breaks become spaces, so a label wrapped to fit the page still equals its one-line
  // catalogue text.
  std::string text = label->GetLabel().utf8_string();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

wxStaticText* text_showing(wxWindow* parent, const std::string& text) {
  for (wxStaticText* label : widgets<wxStaticText>(parent))
    if (shown(label) == text) return label;
  return nullptr;
}

FlatLabel* label_reading(wxWindow* parent, const std::string& text) {
  for (FlatLabel* label : widgets<FlatLabel>(parent))
    if (label->text().utf8_string() == text) return label;
  return nullptr;
}

CheckBox* check_box(wxWindow* parent, const std::string& caption) {
  for (CheckBox* box : widgets<CheckBox>(parent))
    if (box->GetLabel().utf8_string() == caption) return box;
  return nullptr;
}

ChoiceBox* combo_box(wxWindow* parent, const std::string& caption) {
  // A row holds its caption first and the combo box after it, in one horizontal sizer.
  for (ChoiceBox* box : widgets<ChoiceBox>(parent)) {
    wxSizer* line = box->GetContainingSizer();
    if (!line) continue;
    for (wxSizerItem* item : line->GetChildren()) {
      if (item->GetWindow() == box) break;
      if (auto* text = dynamic_cast<wxStaticText*>(item->GetWindow()); text && shown(text) == caption) return box;
    }
  }
  return nullptr;
}

namespace {

// The command event the toolkit sends when the player changes `control` to `value`.
void send(wxWindow* control, wxEventType type, int value) {
  // Setting a control's value from code sends no such event, so the helpers below send it
  // themselves. ProcessEvent runs the handlers before it returns, so a caller can read the
  // settings files straight away.
  wxCommandEvent event(type, control->GetId());
  event.SetInt(value);
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

void choose(ChoiceBox* box, int index) {
  box->SetSelection(index);
  send(box, wxEVT_COMBOBOX, index);
}

void tick(CheckBox* box, bool on) {
  box->SetValue(on);
  send(box, wxEVT_CHECKBOX, on);
}

void drag(Slider* slider, int value) {
  slider->SetValue(value);
  send(slider, wxEVT_SLIDER, value);
}

// Calls the label's handler directly, with no mouse event. A null label or an empty handler
// records a failure and returns from here, but the calling test goes on.
void press(FlatLabel* label) {
  ASSERT_TRUE(label);
  ASSERT_TRUE(label->on_press);
  label->on_press();
}

// ---- the two settings files ----

Stored stored() {
  // A file that does not exist leaves its half of the result empty, so a snapshot can be taken
  // before anything is saved.
  Stored now;
  const fs::path json = g_user / "launcher.json";
  if (fs::exists(json)) now.launcher = Settings::parse(test::read_bytes(json));
  const fs::path ini = g_user / "settings.ini";
  if (fs::exists(ini))
    for (const auto& [key, value] : graphics_options::read_ini(ini)) now.ini[key] = value;
  return now;
}

// Lists keys that were added, removed or given another value, launcher.json first and each file's
// keys in alphabetical order. If fps_limit goes from "60" to "144" and vsync appears, both are
// listed under settings.ini.
std::vector<std::string> changed(const Stored& before, const Stored& after) {
  std::set<std::string> keys;
  // Settings that are not an object, such as those of an absent file, count as an empty object.
  auto object = [](const Settings& s) { return s.is_object() ? s : Settings::object(); };
  const Settings a = object(before.launcher), b = object(after.launcher);
  for (const auto& [key, value] : a.items()) keys.insert(key);
  for (const auto& [key, value] : b.items()) keys.insert(key);
  std::vector<std::string> out;
  for (const std::string& key : keys)
    if (!a.contains(key) || !b.contains(key) || a[key] != b[key]) out.push_back("launcher.json:" + key);
  std::set<std::string> ini_keys;
  for (const auto& [key, value] : before.ini) ini_keys.insert(key);
  for (const auto& [key, value] : after.ini) ini_keys.insert(key);
  for (const std::string& key : ini_keys) {
    const auto x = before.ini.find(key), y = after.ini.find(key);
    if (x == before.ini.end() || y == after.ini.end() || x->second != y->second) out.push_back("settings.ini:" + key);
  }
  return out;
}

// ---- the fixture ----

void ClassicWindow::SetUp() {
  LANG.set("en");
  // Empties the folder but keeps the folder itself, whose path holds for the whole program.
  for (const auto& entry : fs::directory_iterator(g_user)) fs::remove_all(entry.path());
  for (const char* name : {"TRVS_STANDIN_EXIT", "TRVS_STANDIN_SECONDS", "TRVS_STANDIN_MENU", "TRVS_STANDIN_HOLD"}) ::unsetenv(name);
}

void ClassicWindow::TearDown() {
  close_window();
  LANG.set("en");
}

// Does nothing without a window, so a test may close its own and TearDown can still call this. The
// short pump lets the toolkit finish destroying the frame while the launcher object still exists.
void ClassicWindow::close_window() {
  if (!launcher) return;
  launcher->close();
  pump(std::chrono::milliseconds(50));
  launcher.reset();
}

// `more` has to start with a comma, as game_dir_json() does, because it follows the last fixed
// entry inside the braces.
void ClassicWindow::settings(const std::string& more) {
  write_bytes(g_user / "launcher.json", "{\"language\": \"en\", \"check_updates\": true" + more + "}");
}

std::string ClassicWindow::game_dir_json(const fs::path& folder) {
  return ", \"game_dir\": \"" + folder.string() + "\"";
}

void ClassicWindow::open_window(const std::function<void(Services&)>& adjust) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Tarvos Rift");
  Services s;
  s.ask = [this](const std::string& text) {
    seen.asked.push_back(text);
    return seen.answer;
  };
  s.ask_logs = [this](const std::string& text) {
    seen.asked.push_back(text);
    return seen.logs_answer;
  };
  s.tell = [this](const std::string& text, BoxLevel level) { seen.told.emplace_back(text, level); };
  s.choose_folder = [this](const std::string&, const fs::path&) { return seen.folder_choice; };
  s.open_folder = [this](const fs::path& folder, const platform::OpenFailed& failed) {
    seen.opened.push_back(folder);
    if (seen.opener_fails) failed();
  };
  s.open_url = [this](const std::string& url, const platform::OpenFailed& failed) {
    seen.urls.push_back(url);
    if (seen.opener_fails) failed();
  };
  s.check_release = [this](const std::string&) {
    if (seen.offline) throw std::runtime_error("no network");
    return seen.release;
  };
  s.open_file = [this](const std::string& title, const Services::FileFilters& filters) {
    std::string asked = "open:" + title + ":";
    for (const auto& [name, pattern] : filters) asked += name + "=" + pattern + ";";
    seen.dialogs.push_back(asked);
    return seen.file_choice;
  };
  s.save_file = [this](const std::string& title, const std::string& name) {
    seen.dialogs.push_back("save:" + title + ":" + name);
    return seen.save_choice;
  };
  s.copy_text = [this](const std::string& text) {
    seen.clipboard.push_back(text);
    return true;
  };
  s.frozen = false;
  if (adjust) adjust(s);
  launcher = std::make_unique<Launcher>(frame, std::move(s));
  launcher->set_window_icon();  // as the entry does
  frame->SetPosition(wxPoint(0, 0));
  frame->Show();
  pump(std::chrono::milliseconds(400));
}

// Waits first, so that pending layout and painting reach the screen before the picture is taken.
test::Picture ClassicWindow::shot(const std::string& state) {
  pump(std::chrono::milliseconds(300));
  return display().screenshot(fs::path(TRVS_SHOT_DIR) / ("classic-" + state + ".png"));
}

std::uint32_t ClassicWindow::colour_in(const test::Picture& picture, wxWindow* widget) {
  // The picture is indexed by screen coordinates. The sample lies 3 pixels in from the top left
  // corner, off the widget's very edge.
  const wxPoint at = widget->GetScreenPosition();
  return picture.at(at.x + 3, at.y + 3);
}

std::vector<fs::path> ClassicWindow::run_folders() const {
  std::vector<fs::path> runs;
  if (fs::exists(g_user / "logs"))
    for (const auto& e : fs::directory_iterator(g_user / "logs")) runs.push_back(e.path());
  // A directory is listed in no fixed order, so the paths are sorted to give the same result each
  // time.
  std::sort(runs.begin(), runs.end());
  return runs;
}

bool ClassicWindow::game_over() {
  return pump_until([this] { return !launcher->process; }, std::chrono::seconds(20));
}

}  // namespace trvs::classic::test_window

// This program is also the runtime the window starts ("--run"), the launcher of a room game
// ("--play") and the launcher whose entry opens the classic window ("--classic-window").
int main(int argc, char** argv) {
  std::optional<int> code = trvs::test::standin_role();
  if (!code && argc > 1 && std::string(argv[1]) == "--classic-window")
    code = trvs::classic::test_window::classic_after_toolkit();
  if (code) {
    // _Exit runs no destructors or exit handlers and flushes no streams, so buffered output has to
    // be written out first.
    std::fflush(nullptr);
    std::_Exit(*code);
  }
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}

// ---- the option pages (graphics, advanced, cheats): each control writes its own key ----

#include <wx/panel.h>
#include <wx/scrolwin.h>

namespace trvs::classic::test_window {

void expect_each_writes_its_keys(Launcher& launcher, const std::vector<ControlCase>& cases) {
  save_launcher(launcher.settings);
  save_graphics(launcher.graphics);
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.caption);
    const Stored before = stored();
    if (c.entry >= 0) {
      ChoiceBox* box = combo_box(launcher.page, c.caption);
      ASSERT_TRUE(box);
      choose(box, c.entry);
    } else {
      CheckBox* box = check_box(launcher.page, c.caption);
      ASSERT_TRUE(box);
      tick(box, c.on);
    }
    const Stored after = stored();
    std::vector<std::string> keys;
    for (const auto& [key, value] : c.writes) {
      keys.push_back(key);
      const std::string name = key.substr(key.find(':') + 1);
      if (key.starts_with("settings.ini:")) {
        EXPECT_EQ(after.ini.count(name) ? after.ini.at(name) : "(absent)", value.get<std::string>()) << key;
      } else {
        EXPECT_EQ(after.launcher.value(name, Settings()), value) << key;
      }
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(changed(before, after), keys);
  }
}

}  // namespace trvs::classic::test_window

namespace trvs::classic::test_window {

void OptionPage::shoot_page(const std::string& tab, const std::function<void()>& prepare,
                            const std::function<void()>& look) {
  // Each language gets fresh settings and a new window. The stored language is English, so the
  // switch is made after opening, and `look` runs once the tab is shown.
  for (const char* lang : {"en", "es"}) {
    SCOPED_TRACE(lang);
    settings();
    if (prepare) prepare();
    open_window();
    launcher->set_language(lang);
    launcher->window->SetSize(launcher->px(980), 1000);
    launcher->show_tab(tab);
    if (look) look();
    shot(tab + "-" + lang);
    // Far more than a page's length, so the toolkit stops at the end and the second picture shows
    // the bottom.
    launcher->canvas->Scroll(0, 100000);
    shot(tab + "-" + lang + "-end");
    close_window();
  }
}

}  // namespace trvs::classic::test_window
