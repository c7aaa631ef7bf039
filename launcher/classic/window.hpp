#pragma once
// The classic window's start: the toolkit, the top-level window with the launcher's icon, the
// event loop, and the room closed when the window has gone.
#include <memory>

#include <optional>

#include "core/room.hpp"
#include "core/settings.hpp"

namespace trvs::classic {

// Opens the classic window and returns when it is closed. Works whether the toolkit already ran
// in this process (the web window before it) or not. `rooms` is the room service (null: none);
// a room opened in the window is closed before this returns.
// `settings`: as the launcher read them at its start (absent: the window reads them itself).
void run(std::shared_ptr<RoomService> rooms, std::optional<HeldSettings> settings = std::nullopt);

}  // namespace trvs::classic
