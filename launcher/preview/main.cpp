// trvs_web: development tool of the web window. `trvs_web --preview <file>` writes the page with
// the state of a window-less host object, so the page can be looked at in a desktop browser.
#include <iostream>
#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "platform/platform.hpp"
#include "python/online.hpp"
#include "support/files.hpp"
#include "web/api.hpp"
#include "web/page.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args = trvs::platform::command_line_args(argc, argv);
  if (args.size() != 2 || args[0] != "--preview") {
    std::cerr << "usage: trvs_web --preview <file>\n"
                 "Writes the launcher's page with the current state, for a desktop browser.\n";
    return 2;
  }
  try {
    std::shared_ptr<trvs::RoomService> rooms;
    try {
      trvs::python::start_embedded();
      rooms = trvs::python::online_module();
    } catch (const std::exception& e) {
      std::cerr << "trvs_web: no room service (" << e.what() << ")\n";
    }
    auto api = trvs::web::Api::make(trvs::web::default_services(rooms));
    // The language: TRVS_LANG, else the player's choice, else the system's.
    if (auto lang = trvs::platform::get_env("TRVS_LANG"); lang && !lang->empty()) trvs::LANG.set(*lang);
    else trvs::choose_language(trvs::load_launcher());
    trvs::replace_file(trvs::text_path(args[1]), trvs::web::page_html(api->get_state()));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "trvs_web: " << e.what() << "\n";
    return 1;
  }
}
