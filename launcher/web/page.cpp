/*
 * Builds the launcher's page as one HTML string, with the style sheet and the scripts that
 * index.html names written inline. page_html walks index.html from one script element to the next,
 * copying the text between them and replacing each element with the file's content. A file that
 * cannot be read ends the build with an IoError.
 */
#include "web/page.hpp"

#include <string_view>

#include "core/identity.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace trvs::web {

namespace {

constexpr std::string_view SCRIPT_OPEN = "<script src=\"";
constexpr std::string_view SCRIPT_CLOSE = "\"></script>";

std::string read_page_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) throw IoError("cannot read " + path_text(path));
  return *text;
}

}  // namespace

std::filesystem::path page_folder() {
  const auto installed = startup().PORT_DIR / "launcher" / "web";
  std::error_code ec;
  // With the error code, a failed check counts as "not there" instead of throwing, and the source
  // folder is used.
  if (std::filesystem::exists(installed / "index.html", ec)) return installed;
  return std::filesystem::path(TRVS_WEB_SOURCE_DIR);
}

std::string page_html(const std::optional<nlohmann::ordered_json>& state, const std::filesystem::path& folder) {
  const auto index = folder / "index.html";
  const std::string html = read_page_file(index);
  const std::string style = read_page_file(folder / "style.css");
  std::string preview;
  if (state) {
    // A dump's title or a path holding "</script>" must not end the script element: "<\/" is
    // the same text to JSON.
    preview = state->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    replace_all(preview, "</", "<\\/");
    preview = "window.TVR_PREVIEW = " + preview + ";\n";
  }

  // Only index.html's own text is searched: a script or the style sheet is put in as it is.
  std::string out;
  const auto own_text = [&](std::size_t from, std::size_t to) {
    std::string part = html.substr(from, to - from);
    replace_all(part, "/*STYLE*/", style);
    out += part;
  };
  std::size_t at = 0;
  for (std::size_t open; (open = html.find(SCRIPT_OPEN, at)) != std::string::npos;) {
    own_text(at, open);
    const std::size_t name = open + SCRIPT_OPEN.size();
    const std::size_t end = html.find('"', name);
    // `end` is at the quote after the name, so a further attribute such as defer is refused too.
    // For `<script src="a.js"></script>` at 0, name is 13, end is 17 and the search resumes at 28.
    if (end == std::string::npos || html.compare(end, SCRIPT_CLOSE.size(), SCRIPT_CLOSE) != 0)
      throw FormatError(path_text(index) + ": a script element that names a file must read <script src=\"NAME\"></script>");
    out += "<script>";
    out += preview;
    // The state goes into the first script alone, ahead of its code, so that script and later ones
    // find it set.
    preview.clear();
    out += read_page_file(folder / text_path(std::string_view(html).substr(name, end - name)));
    out += "</script>";
    at = end + SCRIPT_CLOSE.size();
  }
  own_text(at, html.size());
  return out;
}

}  // namespace trvs::web
