#pragma once
// Text and file names between the launcher (UTF-8, std::filesystem::path) and the toolkit.
#include <filesystem>
#include <string_view>

#include <wx/string.h>

namespace trvs::wx {

// UTF-8 as the toolkit's text.
inline wxString text(std::string_view utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

// A file name from the toolkit (a dialog's choice) in the system's own form: the bytes of the
// name here, UTF-16 on Windows, so no name is lost to a conversion.
inline std::filesystem::path file_path(const wxString& name) {
  return std::filesystem::path(static_cast<const std::filesystem::path::value_type*>(name.fn_str()));
}

// A path as the toolkit's text (a dialog's start).
inline wxString file_name(const std::filesystem::path& path) { return wxString(path.c_str(), *wxConvFileName); }

}  // namespace trvs::wx
