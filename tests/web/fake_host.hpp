#pragma once
// Stand-ins for the window and the room service around Api: a host that records every event
// and answers dialogs from a script, and an in-memory room service whose steps a test decides.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/room.hpp"
#include "web/api.hpp"

namespace trvs::test {

struct Event {
  std::string kind;
  web::Json data;
};

class FakeHost : public web::PageHost {
 public:
  void emit(const std::string& kind, const web::Json& data) override;
  std::optional<std::filesystem::path> choose_folder(const std::filesystem::path& start) override;
  std::optional<std::filesystem::path> choose_connection_file() override;
  std::optional<std::filesystem::path> save_file(const std::string& name) override;
  void destroy_window() override;

  // Answers of the next dialogs, in order (nothing: cancelled); an unscripted dialog is cancelled.
  void answer(std::optional<std::filesystem::path> path);

  // Every event so far, in order.
  std::vector<Event> events() const;
  std::vector<std::string> kinds() const;
  // Waits up to `timeout` until `count` events of `kind` arrived; gives the last of them.
  std::optional<Event> wait_for(const std::string& kind, std::size_t count = 1,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  void clear();

  // What the dialogs were asked: "folder:<start>", "connection", "save:<name>".
  std::vector<std::string> dialogs() const;
  bool destroyed() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::deque<std::optional<std::filesystem::path>> answers_;
  std::vector<std::string> dialogs_;
  bool destroyed_ = false;

  std::optional<std::filesystem::path> next_answer(const std::string& asked);
};

// A room service in memory. host/join succeed at once unless `fail` holds an error to throw;
// `gate`, when set, makes host/join wait until it is opened (to test busy work).
struct FakeRooms : RoomService {
  struct Shared {
    std::mutex mutex;
    std::condition_variable opened;
    bool gate_closed = false;
    std::optional<RoomError> fail;
    Settings network = Settings{{"kind", "radmin"}, {"ip", "26.1.2.3"}};
    Settings room;          // the open room, or empty
    std::filesystem::path archive;  // the host's connection file (set as the room's "archive")
    std::vector<std::string> calls;  // "host:<nick>", "join:<file>:<code>:<nick>", "close", "open:<folder>"
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  Settings network() override;
  std::unique_ptr<Room> open(const std::filesystem::path& folder) override;

  void close_gate();
  void open_gate();
};

// Services for an Api under test: the given rooms (null: no room module), folders and links
// recorded instead of opened, no process end.
struct RecordedServices {
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  web::ApiServices services(std::shared_ptr<RoomService> rooms, bool frozen = true) const;
};

}  // namespace trvs::test
