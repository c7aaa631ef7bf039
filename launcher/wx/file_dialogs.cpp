/*
 * Builds the toolkit's folder, open and save dialogs from the launcher's own strings. Each
 * function converts its arguments, then leaves the showing and the reading of the answer to one
 * shared helper.
 */
#include "wx/file_dialogs.hpp"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "platform/platform.hpp"
#include "wx/text.hpp"

namespace trvs::wx {

namespace {

// Joins names and patterns with bars: {"Images", "*.png"} and {"All", "*.*"} give
// "Images|*.png|All|*" outside Windows. An empty list gives empty text.
wxString wildcard(const FileKinds& kinds) {
  wxString out;
  for (const auto& [name, pattern] : kinds) {
    // GTK reads "*.*" as names with a dot; the kind means every file.
    const std::string shown = !platform::WINDOWS && pattern == "*.*" ? "*" : pattern;
    if (!out.empty()) out += "|";
    out += text(name) + "|" + text(shown);
  }
  return out;
}

template <class Dialog>
std::optional<std::filesystem::path> chosen(Dialog& dialog, const ShowDialog& show) {
  // Any answer but OK counts as cancelled, including one from a caller's own way of showing.
  if ((show ? show(dialog) : dialog.ShowModal()) != wxID_OK) return std::nullopt;
  return file_path(dialog.GetPath());
}

}  // namespace

std::optional<std::filesystem::path> choose_folder(wxWindow* parent, const std::string& title,
                                                   const std::filesystem::path& start, const ShowDialog& show) {
  wxDirDialog dialog(parent, text(title), file_name(start), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  return chosen(dialog, show);
}

std::optional<std::filesystem::path> open_file(wxWindow* parent, const std::string& title, const FileKinds& kinds,
                                               const ShowDialog& show) {
  wxFileDialog dialog(parent, text(title), wxEmptyString, wxEmptyString, wildcard(kinds),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  return chosen(dialog, show);
}

std::optional<std::filesystem::path> save_file(wxWindow* parent, const std::string& title, const std::string& name,
                                               const ShowDialog& show) {
  // The pattern serves as its own shown name: "pad.json" gives "*.json|*.json", and a name without
  // an extension gives "*", which lists every file.
  const std::string pattern = "*" + std::filesystem::path(name).extension().string();
  wxFileDialog dialog(parent, text(title), wxEmptyString, text(name), wildcard({{pattern, pattern}}),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  return chosen(dialog, show);
}

}  // namespace trvs::wx
