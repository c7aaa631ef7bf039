// What the classic window does around a game (start, wait, restart on request, crash question)
// and around a newer release of the launcher (check, bar, install).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "classic/log_viewer.hpp"
#include "classic/rules.hpp"
#include "core/catalogue.hpp"
#include "core/folders.hpp"
#include "core/game_session.hpp"
#include "core/game_start.hpp"
#include "core/identity.hpp"
#include "platform/platform.hpp"

namespace trvs::classic {

// ---- updates ----

void Launcher::check_updates(bool quiet) {
  // An install that is not offered updates ends here. Only a check the player asked for gets an
  // answer, since a quiet one has nobody waiting for it.
  if (!update::offered()) {
    if (!quiet) tell(tr("update_not_offered"), BoxLevel::info);
    return;
  }
  auto check = services.check_release;
  // The work uses its own copies of check and quiet, and hands its outcome to update_checked
  // through post, so update_info and the widgets are changed on the window's thread.
  background([this, post = poster(), check, quiet] {
    std::optional<update::Release> release;
    std::optional<std::string> error;
    try {
      // An empty check function leaves both release and error unset, which update_checked treats
      // like a check that found nothing newer.
      if (check) release = check(update::compared_version());
    } catch (const std::exception& e) {
      error = player_error(e);
    }
    post([this, release = std::move(release), error = std::move(error), quiet] { update_checked(release, error, quiet); });
  });
}

void Launcher::update_checked(std::optional<update::Release> release, std::optional<std::string> error, bool quiet) {
  // A found release shows the bar even after a quiet check; quiet only holds back the messages for
  // no release and for a failure.
  if (release) {
    update_info = std::move(release);
    show_update_bar();
    return;
  }
  if (quiet) return;
  if (error)
    tell(tr("update_check_failed", {{"error", *error}}), BoxLevel::info);
  else
    tell(tr("update_none", {{"version", std::string(VERSION)}}), BoxLevel::info);
}

void Launcher::show_update_bar() {
  // The bar needs a live window, its slot in the layout and a known release. Without any one of
  // them the call does nothing.
  if (!window || !update_slot_ || !update_info) return;
  if (update_bar) {
    // Clear(true) destroys the old bar's widgets along with its sizer items, so update_bar is
    // reset at once to keep it from pointing at a destroyed panel. A second check thus replaces
    // the bar instead of stacking another.
    update_slot_->Clear(true);
    update_bar = nullptr;
  }
  // A FIELD strip with a one-pixel ACCENT border.
  auto* border = new wxPanel(root_, wxID_ANY);
  border->SetBackgroundColour(wx_colour(colour::ACCENT));
  update_bar = new wxPanel(border, wxID_ANY);
  update_bar->SetBackgroundColour(wx_colour(colour::FIELD));
  auto* edge = new wxBoxSizer(wxVERTICAL);
  edge->Add(update_bar, 1, wxEXPAND | wxALL, 1);
  border->SetSizer(edge);

  auto* line = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* text =
      styled_text(update_bar, tr("update_available", {{"version", update_info->version}}), colour::ACCENT, 10, true);
  line->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP | wxBOTTOM, px(8));
  line->AddStretchSpacer(1);
  line->Add(button(update_bar, tr("update_now"), [this] { install_update(); }, true), 0,
            wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, px(6));
  line->Add(button(update_bar, tr("update_notes"),
                   [this] {
                     if (update_info) visit(update_info->page);
                   }),
            0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, px(6));
  // Putting the update off only removes the bar. update_info stays set, so show_update_bar can
  // draw it again.
  auto* later = button(update_bar, tr("update_later"), [this] {
    if (!update_bar) return;
    update_slot_->Clear(true);
    update_bar = nullptr;
    root_->Layout();
  });
  line->AddSpacer(px(6));
  line->Add(later, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, px(6));
  line->AddSpacer(px(10));
  update_bar->SetSizer(line);

  auto* placed = new wxBoxSizer(wxVERTICAL);
  placed->Add(border, 0, wxEXPAND | wxLEFT | wxRIGHT, px(28));
  placed->AddSpacer(px(10));
  update_slot_->Add(placed, 0, wxEXPAND);
  bind_wheel(border);
  // The slot's height has changed, so the root is laid out again to move what lies around it.
  root_->Layout();
}

void Launcher::install_update() {
  // A running game is checked first because it deserves a message; a second click during an
  // install is ignored without one.
  if (process) {
    tell(tr("update_close_game"), BoxLevel::warning);
    return;
  }
  if (updating || !update_info) return;
  // This is a copy, so the release installed is the one the player confirmed, even if another
  // check replaces update_info meanwhile.
  const update::Release release = *update_info;
  // Without services.frozen nothing is installed: the release's page is opened and updating stays
  // false.
  if (!services.frozen) {
    visit(release.page);
    return;
  }
  if (!ask(tr("update_confirm", {{"version", release.version}, {"size", human_size(release.size)}}))) return;
  // Set before the work starts, so that play() and a second install_update() return early. Only
  // update_failed() clears it here; after a successful install it stays set while the launcher
  // closes.
  updating = true;
  update_play_state();
  auto run_script = services.run_update_script;
  auto exit_for_update = services.exit_for_update;
  background([this, post = poster(), release, run_script, exit_for_update] {
    try {
      update::InstallProgress progress;
      // Both progress callbacks pass through post, because the status text belongs to the window's
      // thread while install runs in the background.
      progress.downloading = [this, post](std::uint64_t percent) {
        post([this, percent] { set_status(tr("update_downloading", {{"percent", std::to_string(percent)}}), colour::ACCENT); });
      };
      progress.unpacking = [this, post] { post([this] { set_status(tr("update_unpacking"), colour::ACCENT); }); };
      // run_script is captured by reference, so install must call this function before it returns,
      // not keep it for later.
      update::install(release, progress, [&run_script](const std::filesystem::path& script) {
        if (run_script) run_script(script);
      });
    } catch (const std::exception& e) {
      // The error text is made while the exception is still alive, and only the string travels to
      // the window's thread. The return then skips the close and the exit, leaving the launcher
      // usable.
      post([this, error = player_error(e)] { update_failed(error); });
      return;
    }
    // The script waits for this process to end before it copies anything.
    post([this] { close(); });
    if (exit_for_update) exit_for_update();
  });
}

// Undoes what install_update() set up. updating is cleared before update_play_state(), so the play
// state is worked out with the install over, and the message comes last.
void Launcher::update_failed(const std::string& error) {
  updating = false;
  set_status("", colour::MUTED);
  update_play_state();
  tell(tr("update_failed", {{"error", error}}), BoxLevel::error);
}

// ---- the game ----

namespace {

// Runs `step` on the window's thread and returns once it has run. When the window has closed
// first, the step never runs and std::future_error comes out instead.
void run_on_window(const Launcher::Post& post, const std::function<void()>& step) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  post([done, &step] {
    try {
      step();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  ran.get();
}

}  // namespace

// Serves both a first start refused in play() and a restart refused later, reported by
// game_ended(). A folder problem is something the player can fix, so it gets a warning with a hint
// and leads to the game tab; other reasons get an error box.
void Launcher::not_started(const GameNotStarted& e) {
  if (e.why == GameNotStarted::Why::folders) {
    tell(e.what() + ("\n\n" + tr("fix_folder")), BoxLevel::warning);
    show_tab("game");
    return;
  }
  tell(tr("cant_start", {{"error", std::string(e.what())}}), BoxLevel::error);
}

void Launcher::game_started(std::shared_ptr<GameSession> session,
                            std::function<void(const std::optional<GameEnd>&)> ended) {
  process = session;
  last_game = LastGame{session->run_folder(), std::nullopt};
  set_status(tr("preparing"), colour::MUTED);
  update_play_state();
  background([post = poster(), session, ended = std::move(ended)] {
    std::optional<GameEnd> end;
    try {
      end = session->wait();
    } catch (const std::future_error&) {
      return;  // the window closed while the game ran
    } catch (const std::exception& e) {
      // The game counts as ended, so the player can start it again.
      std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    }
    post([ended, end] { ended(end); });
  });
}

void Launcher::play() {
  if (process || updating) return;
  GameSession::Hooks hooks;
  // The settings belong to the window's thread: the session reads them again and starts the game
  // again there.
  hooks.with_settings = [post = poster()](const std::function<void()>& step) { run_on_window(post, step); };
  hooks.restarted = [this](const std::filesystem::path& run_folder, bool settings_changed) {
    last_game.folder = run_folder;
    if (settings_changed) build();
    set_status(tr("preparing"), colour::MUTED);
    update_play_state();
  };
  std::shared_ptr<GameSession> session;
  try {
    session = std::make_shared<GameSession>(held, std::move(hooks));
  } catch (const GameNotStarted& e) {
    not_started(e);
    return;
  }
  game_started(std::move(session), [this](const std::optional<GameEnd>& end) { game_ended(end); });
}

void Launcher::game_ended(const std::optional<GameEnd>& end) {
  process.reset();
  set_status("", colour::MUTED);
  update_play_state();
  if (!end) return;
  const auto& refused = end->not_restarted;
  if (end->settings_changed || (refused && refused->why == GameNotStarted::Why::settings)) build();
  if (refused) {
    not_started(*refused);
    return;
  }
  if (last_game.folder == end->run_folder) last_game.exit_code = shown_code(end->code);
  if (on_screen(game_tab.cache_note)) game_tab.refresh_cache_size();
  if (end->code == 0) return;
  switch (ask_logs(game_ended_text(shown_code(end->code), end->run_folder))) {
    case LogsAnswer::folder:
      open(end->run_folder);
      break;
    case LogsAnswer::viewer:
      show_logs();
      break;
    case LogsAnswer::none:
      break;
  }
}

void Launcher::show_logs() {
  const std::optional<RunView> view = view_run(last_game, startup().LOGS_DIR, settings, graphics);
  if (!view) {
    tell(web_tr("logs_none"), BoxLevel::info);
    return;
  }
  // A viewer on screen shows the run as it is now.
  if (log_viewer) log_viewer->Destroy();
  log_viewer = open_log_viewer(*this, *view);
}

}  // namespace trvs::classic
