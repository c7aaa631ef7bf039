#include "web/fake_host.hpp"

#include "support/files.hpp"

namespace trvs::test {

void FakeHost::emit(const std::string& kind, const web::Json& data) {
  std::lock_guard lock(mutex_);
  events_.push_back({kind, data});
  changed_.notify_all();
}

std::optional<std::filesystem::path> FakeHost::next_answer(const std::string& asked) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(asked);
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> FakeHost::choose_folder(const std::filesystem::path& start) {
  return next_answer("folder:" + path_text(start));
}

std::optional<std::filesystem::path> FakeHost::choose_connection_file() { return next_answer("connection"); }

std::optional<std::filesystem::path> FakeHost::save_file(const std::string& name) {
  return next_answer("save:" + name);
}

void FakeHost::destroy_window() {
  std::lock_guard lock(mutex_);
  destroyed_ = true;
  changed_.notify_all();
}

void FakeHost::answer(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(path));
}

std::vector<Event> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeHost::kinds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.kind);
  return out;
}

std::optional<Event> FakeHost::wait_for(const std::string& kind, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<Event> last;
  auto enough = [&] {
    std::size_t n = 0;
    for (const auto& e : events_)
      if (e.kind == kind && ++n == count) {
        last = e;
        return true;
      }
    return false;
  };
  if (!changed_.wait_for(lock, timeout, enough)) return std::nullopt;
  return last;
}

void FakeHost::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<std::string> FakeHost::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

bool FakeHost::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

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
  s.exit_for_update = [opened_list] { opened_list->push_back("exit"); };
  s.frozen = frozen;
  return s;
}

}  // namespace trvs::test
