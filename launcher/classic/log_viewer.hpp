#pragma once
// The log viewer of the classic window: a window of its own over the launcher with the last
// run's errors.log and game.log (their last lines), the crash hint on top, "Copy report" and
// "Open folder". It needs no file manager: what matters of the run's folder is on screen.
#include "core/run_report.hpp"

class wxDialog;

namespace trvs::classic {

class Launcher;

// Opens the viewer on `view`, owned by the launcher's window; the caller keeps the pointer
// (Launcher::log_viewer) and the viewer clears it when it closes.
wxDialog* open_log_viewer(Launcher& l, const RunView& view);

}  // namespace trvs::classic
