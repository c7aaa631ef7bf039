#pragma once
// Stand-ins around Api: the recording window host and recorded services (the in-memory room
// service is a shared fixture).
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
#include "fixtures/rooms.hpp"
#include "web/api.hpp"
#include "web/recording_host.hpp"

namespace trvs::test {

using Event = web::RecordedEvent;
using FakeHost = web::RecordingHost;

// Services for an Api under test: the given rooms (null: no room module); folders, links, the
// update script and the process end recorded instead of done.
struct RecordedServices {
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  // Whether the file manager and browser report that they could not open what they were given.
  std::shared_ptr<bool> opener_fails = std::make_shared<bool>(false);
  web::ApiServices services(std::shared_ptr<RoomService> rooms, bool frozen = true) const;
};

}  // namespace trvs::test
