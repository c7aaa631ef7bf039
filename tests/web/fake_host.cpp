#include "web/fake_host.hpp"

#include "support/files.hpp"

namespace trvs::test {

web::ApiServices RecordedServices::services(std::shared_ptr<RoomService> rooms, bool frozen) const {
  web::ApiServices s;
  s.rooms = std::move(rooms);
  auto opened_list = opened;
  s.open_folder = [opened_list](const std::filesystem::path& p) { opened_list->push_back("folder:" + path_text(p)); };
  s.open_url = [opened_list](const std::string& url) { opened_list->push_back("url:" + url); };
  s.run_update_script = [opened_list](const std::filesystem::path& p) { opened_list->push_back("script:" + path_text(p)); };
  s.exit_for_update = [opened_list] { opened_list->push_back("exit"); };
  s.frozen = frozen;
  return s;
}

}  // namespace trvs::test
