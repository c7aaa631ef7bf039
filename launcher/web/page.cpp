#include "web/page.hpp"

#include "core/identity.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace trvs::web {

namespace {

std::string read_page_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) throw IoError("cannot read " + path_text(path));
  return *text;
}

}  // namespace

std::filesystem::path page_folder() {
  const auto installed = startup().PORT_DIR / "launcher" / "web";
  std::error_code ec;
  if (std::filesystem::exists(installed / "index.html", ec)) return installed;
  return std::filesystem::path(TRVS_WEB_SOURCE_DIR);
}

std::string page_html(const std::optional<nlohmann::ordered_json>& state, const std::filesystem::path& folder) {
  std::string html = read_page_file(folder / "index.html");
  const std::string style = read_page_file(folder / "style.css");
  std::string script = read_page_file(folder / "app.js");
  if (state) {
    // A dump's title or a path holding "</script>" must not end the script element: "<\/" is
    // the same text to JSON.
    std::string json = state->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    replace_all(json, "</", "<\\/");
    script = "window.TVR_PREVIEW = " + json + ";\n" + script;
  }
  replace_all(html, "/*STYLE*/", style);
  replace_all(html, "/*SCRIPT*/", script);
  return html;
}

}  // namespace trvs::web
