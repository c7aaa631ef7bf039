#pragma once
// The folder and file dialogs of both windows: titles and kinds of file in the launcher's
// language (never the toolkit's words), and the chosen path as the system gives it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class wxDialog;
class wxWindow;

namespace trvs::wx {

// Shown name and pattern of each kind of file a dialog lists; "*.*" means every file.
using FileKinds = std::vector<std::pair<std::string, std::string>>;

// Shows a dialog and gives its answer: ShowModal, unless a window that may have to close an open
// dialog shows it its own way.
using ShowDialog = std::function<int(wxDialog&)>;

// Nothing when the player cancels.
std::optional<std::filesystem::path> choose_folder(wxWindow* parent, const std::string& title,
                                                   const std::filesystem::path& start, const ShowDialog& show = {});
std::optional<std::filesystem::path> open_file(wxWindow* parent, const std::string& title, const FileKinds& kinds,
                                               const ShowDialog& show = {});
// Proposes `name` and lists the files of its extension; asks before replacing a file.
std::optional<std::filesystem::path> save_file(wxWindow* parent, const std::string& title, const std::string& name,
                                               const ShowDialog& show = {});

}  // namespace trvs::wx
