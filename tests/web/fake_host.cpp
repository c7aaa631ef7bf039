#include "web/fake_host.hpp"

#include "support/files.hpp"

namespace trvs::test {

namespace {

class FakeRoom : public Room {
 public:
  explicit FakeRoom(std::shared_ptr<FakeRooms::Shared> shared) : shared_(std::move(shared)) {}

  void host(const std::string& nickname) override {
    step("host:" + nickname);
    std::lock_guard lock(shared_->mutex);
    shared_->room = Settings{{"code", "ABCD-1234"}, {"host", true}, {"nickname", nickname}, {"slot", 0},
                             {"archive", path_text(shared_->archive)}};
  }
  void join(const std::filesystem::path& connection, const std::string& code, const std::string& nickname) override {
    step("join:" + path_text(connection) + ":" + code + ":" + nickname);
    std::lock_guard lock(shared_->mutex);
    shared_->room = Settings{{"code", code}, {"host", false}, {"nickname", nickname}, {"slot", 1}};
  }
  bool alive() override {
    std::lock_guard lock(shared_->mutex);
    return !shared_->room.empty();
  }
  Settings room() override {
    std::lock_guard lock(shared_->mutex);
    return shared_->room.empty() ? Settings::object() : shared_->room;
  }
  void close() override {
    std::lock_guard lock(shared_->mutex);
    shared_->calls.push_back("close");
    shared_->room = Settings::object();
  }
  Environment game_env(const std::filesystem::path&) override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->room.empty()) throw RoomError(RoomError::Kind::value, "no open room");
    return Environment{{"TRVS_PRIVATE_HTTP", "http://127.0.0.1:9"}};
  }

 private:
  std::shared_ptr<FakeRooms::Shared> shared_;

  void step(const std::string& call) {
    std::unique_lock lock(shared_->mutex);
    shared_->calls.push_back(call);
    shared_->opened.wait(lock, [&] { return !shared_->gate_closed; });
    if (shared_->fail) throw *shared_->fail;
  }
};

}  // namespace

Settings FakeRooms::network() {
  std::lock_guard lock(shared->mutex);
  return shared->network;
}

std::unique_ptr<Room> FakeRooms::open(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(shared->mutex);
    shared->calls.push_back("open:" + path_text(folder));
  }
  return std::make_unique<FakeRoom>(shared);
}

void FakeRooms::close_gate() {
  std::lock_guard lock(shared->mutex);
  shared->gate_closed = true;
}

void FakeRooms::open_gate() {
  {
    std::lock_guard lock(shared->mutex);
    shared->gate_closed = false;
  }
  shared->opened.notify_all();
}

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
