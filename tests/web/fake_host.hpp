#pragma once
// Stand-ins around Api: the recording window host, and an in-memory room service whose steps a
// test decides.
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
#include "web/recording_host.hpp"

namespace trvs::test {

using Event = web::RecordedEvent;
using FakeHost = web::RecordingHost;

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

// Services for an Api under test: the given rooms (null: no room module); folders, links, the
// update script and the process end recorded instead of done.
struct RecordedServices {
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  web::ApiServices services(std::shared_ptr<RoomService> rooms, bool frozen = true) const;
};

}  // namespace trvs::test
