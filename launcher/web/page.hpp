#pragma once
// The page of the web window as one self-contained HTML text: index.html with the style sheet
// and the script put in place of its two placeholders, and, for a preview, the state the page
// draws from instead of asking the host.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace trvs::web {

// Where the page files are: launcher/web in the port folder, else the folder beside the web
// window's own code (a development run from the build folder).
std::filesystem::path page_folder();

// index.html with every "/*STYLE*/" replaced by style.css, then every "/*SCRIPT*/" by app.js;
// with a state, the script starts with the line "window.TVR_PREVIEW = <state>;". The state is
// written so that no text in it can end the script element. Throws IoError when a file is missing.
std::string page_html(const std::optional<nlohmann::ordered_json>& state = std::nullopt,
                      const std::filesystem::path& folder = page_folder());

}  // namespace trvs::web
