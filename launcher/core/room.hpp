#pragma once
// The launcher's view of the port's room service (multiplayer/tvr_online.py): private rooms
// between players' PCs and the environment of a game played in one.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "core/settings.hpp"

namespace trvs {

// A failure of the room service, carrying its message unchanged for the player.
struct RoomError : std::runtime_error {
  enum class Kind { system, value, process, other };
  Kind kind;
  RoomError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
};

// One room object, made at the first host or join and kept until the window closes.
class Room {
 public:
  virtual ~Room() = default;
  // Returns once the room is open (about twenty seconds at most).
  virtual void host(const std::string& nickname) = 0;
  // Returns once this PC is in the host's room.
  virtual void join(const std::filesystem::path& connection, const std::string& code,
                    const std::string& nickname) = 0;
  virtual bool alive() = 0;
  // code, host, nickname, slot, archive; an empty map without a room.
  virtual Settings room() = 0;
  // Closes (host) or leaves (guest) the room; harmless without one.
  virtual void close() = 0;
  // The room game's variables (with a non-empty TRVS_PRIVATE_HTTP); RoomError of kind value
  // without an open room.
  virtual Environment game_env(const std::filesystem::path& ps4_dir) = 0;
};

// A field of a room service map as text (another value as its JSON), empty when absent.
std::string room_field(const Settings& map, const char* key);

// The virtual network the room service reports: its kind (empty when it tells none), its
// address and the web texts' key of the line that names it.
struct NetworkInfo {
  std::string kind;
  std::string ip;
  const char* text_key = "online_net_none";
};
NetworkInfo network_info(const Settings& network);
// The line's text (in the player's language) with "{ip}" replaced by the address, as it stands.
std::string network_text(const std::string& text, const NetworkInfo& info);

// The loaded room service module.
class RoomService {
 public:
  virtual ~RoomService() = default;
  // kind ("radmin", "tailscale", "lan", anything else: none) and ip.
  virtual Settings network() = 0;
  // The room object for a folder (USER_DIR/online).
  virtual std::unique_ptr<Room> open(const std::filesystem::path& folder) = 0;
  // Why the service cannot be used now (the first line of its module's load failure; the load
  // is tried again at every call), or the empty text when it can.
  virtual std::string problem() { return ""; }
};

// A room service that cannot be had (the port's Python is missing, say): `problem` gives `why`,
// every other call throws RoomError(other, why).
std::shared_ptr<RoomService> unavailable_rooms(std::string why);

// The host's connection file as a save dialog proposes it, and the kinds of file (shown name,
// pattern) that the join's file dialog lists, in the player's language.
inline constexpr const char* CONNECTION_NAME = "Host-connection.zip";
std::vector<std::pair<std::string, std::string>> connection_kinds();
// Where a chosen copy of the connection file goes: a name typed without an extension gets the
// connection file's.
std::filesystem::path connection_target(std::filesystem::path chosen);

// The room to show: the room object's map while it says a room is open; nothing without an
// object or a room. A room object that fails to tell counts as having none (its room ended).
std::optional<Settings> shown_room(Room* room);

}  // namespace trvs
