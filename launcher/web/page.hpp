#pragma once
// The page of the web window as one self-contained HTML text: index.html with the style sheet
// in place of its placeholder and the text of every script file it names inside its element,
// and, for a preview, the state the page draws from instead of asking the host.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace trvs::web {

// Where the page files are: launcher/web in the port folder, else the folder beside the web
// window's own code (a development run from the build folder).
std::filesystem::path page_folder();

// index.html with every "/*STYLE*/" replaced by style.css and every <script src="NAME"></script>
// by <script>, the file NAME of the folder, </script> (in their order: the page's scripts share
// one namespace and run one after the other); only index.html's own text is searched. With a
// state, the first script starts with the line "window.TVR_PREVIEW = <state>;", written so that
// no text in it can end the script element. Throws IoError when a file is missing or cannot be
// read, FormatError when a script element that names a file is written otherwise.
std::string page_html(const std::optional<nlohmann::ordered_json>& state = std::nullopt,
                      const std::filesystem::path& folder = page_folder());

}  // namespace trvs::web
