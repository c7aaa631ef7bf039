// What the classic window does around a game (start, wait, restart on request, crash question)
// and around a newer release of the launcher (check, bar, install).
#include <cstdint>
#include <exception>
#include <utility>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "classic/rules.hpp"
#include "core/catalogue.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/game_start.hpp"
#include "core/identity.hpp"
#include "platform/platform.hpp"

namespace trvs::classic {

// ---- updates ----

void Launcher::check_updates(bool quiet) {
  auto check = services.check_release;
  background([this, post = poster(), check, quiet] {
    std::optional<update::Release> release;
    std::optional<std::string> error;
    try {
      if (check) release = check(update::compared_version());
    } catch (const std::exception& e) {
      error = e.what();
    }
    post([this, release = std::move(release), error = std::move(error), quiet] { update_checked(release, error, quiet); });
  });
}

void Launcher::update_checked(std::optional<update::Release> release, std::optional<std::string> error, bool quiet) {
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
  if (!window || !update_slot_ || !update_info) return;
  if (update_bar) {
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
                     if (update_info && services.open_url) services.open_url(update_info->page);
                   }),
            0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, px(6));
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
  root_->Layout();
}

void Launcher::install_update() {
  if (process) {
    tell(tr("update_close_game"), BoxLevel::warning);
    return;
  }
  if (updating || !update_info) return;
  const update::Release release = *update_info;
  if (!services.frozen) {
    if (services.open_url) services.open_url(release.page);
    return;
  }
  if (!ask(tr("update_confirm", {{"version", release.version}, {"size", human_size(release.size)}}))) return;
  updating = true;
  update_play_state();
  auto run_script = services.run_update_script;
  auto exit_for_update = services.exit_for_update;
  background([this, post = poster(), release, run_script, exit_for_update] {
    try {
      update::InstallProgress progress;
      progress.downloading = [this, post](std::uint64_t percent) {
        post([this, percent] { set_status(tr("update_downloading", {{"percent", std::to_string(percent)}}), colour::ACCENT); });
      };
      progress.unpacking = [this, post] { post([this] { set_status(tr("update_unpacking"), colour::ACCENT); }); };
      const std::filesystem::path script = update::prepare_install(release, progress);
      if (run_script) run_script(script);
    } catch (const std::exception& e) {
      post([this, error = std::string(e.what())] { update_failed(error); });
      return;
    }
    // The script waits for this process to end before it copies anything.
    post([this] { close(); });
    if (exit_for_update) exit_for_update();
  });
}

void Launcher::update_failed(const std::string& error) {
  updating = false;
  set_status("", colour::MUTED);
  update_play_state();
  tell(tr("update_failed", {{"error", error}}), BoxLevel::error);
}

// ---- the game ----

std::optional<bool> Launcher::folders_ready() {
  const GameCheck check =
      check_game(setting_text(settings, "game_dir"), setting_text(settings, "update_dir"));
  if (!check.ok) {
    tell(check.message + "\n\n" + tr("fix_folder"), BoxLevel::warning);
    show_tab("game");
    return std::nullopt;
  }
  return check.needs_update;
}

void Launcher::game_started(platform::Process game, std::function<void(int code)> ended) {
  process = std::make_shared<platform::Process>(std::move(game));
  set_status(tr("preparing"), colour::MUTED);
  update_play_state();
  // The waiter: the process closes the run's two log files once the game has ended.
  background([post = poster(), running = process, ended = std::move(ended)] {
    const int code = running->wait();
    post([ended, code] { ended(code); });
  });
}

void Launcher::play() {
  if (process || updating) return;
  const std::optional<bool> needs_update = folders_ready();
  if (!needs_update) return;
  std::optional<RunningGame> game;
  try {
    game.emplace(launch_game(held, *needs_update));
  } catch (const std::exception& e) {
    process.reset();
    tell(tr("cant_start", {{"error", std::string(e.what())}}), BoxLevel::error);
    return;
  }
  game_started(std::move(game->process),
               [this, run_folder = game->run_folder](int code) { game_ended(code, run_folder); });
}

void Launcher::game_ended(int code, std::optional<std::filesystem::path> run_folder) {
  process.reset();
  set_status("", colour::MUTED);
  update_play_state();
  // The in-game menu may have changed both files: read them again, whatever the code.
  std::optional<std::string> unreadable;
  bool changed = false;
  try {
    changed = held.reload();
  } catch (const std::exception& e) {
    unreadable = e.what();
  }
  if (changed || (unreadable && code == RESTART_CODE)) build();
  if (code == RESTART_CODE) {
    if (unreadable) {
      tell(tr("cant_start", {{"error", *unreadable}}), BoxLevel::error);
      return;
    }
    play();
    return;
  }
  if (on_screen(cache_note)) refresh_cache_size();
  if (code != 0 && ask(game_ended_text(shown_code(code), run_folder)) && run_folder) open(*run_folder);
}

}  // namespace trvs::classic
