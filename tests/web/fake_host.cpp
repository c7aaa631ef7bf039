/*
 * Builds the service callbacks a test hands to an Api, each of which appends a text to one shared
 * list, so the order of the calls can be checked too.
 */
#include "web/fake_host.hpp"

#include "support/files.hpp"

namespace trvs::test {

web::ApiServices RecordedServices::services(std::shared_ptr<RoomService> rooms, bool frozen) const {
  web::ApiServices s;
  s.rooms = std::move(rooms);
  // Shared copies, so the callbacks can outlive this object and still see a failure flag changed
  // later.
  auto opened_list = opened;
  auto fails = opener_fails;
  s.open_folder = [opened_list, fails](const std::filesystem::path& p, const platform::OpenFailed& failed) {
    opened_list->push_back("folder:" + path_text(p));
    if (*fails) failed();
  };
  s.open_url = [opened_list, fails](const std::string& url, const platform::OpenFailed& failed) {
    opened_list->push_back("url:" + url);
    if (*fails) failed();
  };
  s.run_update_script = [opened_list](const std::filesystem::path& p) { opened_list->push_back("script:" + path_text(p)); };
  s.exit_for_update = [opened_list] { opened_list->push_back("exit"); };
  s.frozen = frozen;
  return s;
}

}  // namespace trvs::test
