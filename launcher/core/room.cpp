// What both windows read the same way from the room service's maps.
#include "core/room.hpp"

#include "core/catalogue.hpp"

namespace trvs {

// Never throws for a missing map or field, so callers can pass whatever the service returned
// without checking it first.
std::string room_field(const Settings& map, const char* key) {
  if (!map.is_object()) return "";
  const auto it = map.find(key);
  // A null counts as absent; dump() would otherwise show the word "null".
  if (it == map.end() || it->is_null()) return "";
  // A text is taken raw because dump() would put it in quotes; a number 3 comes out as "3".
  return it->is_string() ? it->get<std::string>() : it->dump();
}

NetworkInfo network_info(const Settings& network) {
  NetworkInfo info;
  // A kind that is not a text leaves info.kind empty, which selects "online_net_none" below.
  if (network.is_object() && network.contains("kind") && network["kind"].is_string())
    info.kind = network["kind"].get<std::string>();
  info.ip = room_field(network, "ip");
  info.text_key = info.kind == "radmin"      ? "online_net_radmin"
                  : info.kind == "tailscale" ? "online_net_tailscale"
                  : info.kind == "lan"       ? "online_net_lan"
                                             : "online_net_none";
  return info;
}

std::string network_text(const std::string& text, const NetworkInfo& info) {
  std::string out = text;
  // The search goes on behind the inserted address, so an address that itself held "{ip}" could
  // not make the loop run forever. An empty address simply removes the placeholder.
  for (std::size_t at = out.find("{ip}"); at != std::string::npos; at = out.find("{ip}", at + info.ip.size()))
    out.replace(at, 4, info.ip);
  return out;
}

std::optional<Settings> shown_room(Room* room) {
  if (!room) return std::nullopt;
  try {
    if (!room->alive()) return std::nullopt;
    Settings map = room->room();
    // An open room whose map is not an object still counts as a room and shows as an empty map.
    return map.is_object() ? map : Settings::object();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

class UnavailableRooms final : public RoomService {
 public:
  explicit UnavailableRooms(std::string why) : why_(std::move(why)) {}
  Settings network() override { throw RoomError(RoomError::Kind::other, why_); }
  std::unique_ptr<Room> open(const std::filesystem::path&) override { throw RoomError(RoomError::Kind::other, why_); }
  std::string problem() override { return why_; }

 private:
  const std::string why_;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> connection_kinds() {
  return {{web_tr("online_connection") + " (*.zip)", "*.zip"}, {tr("all_files"), "*.*"}};
}

std::filesystem::path connection_target(std::filesystem::path chosen) {
  // "room" becomes "room.zip", while "room.txt" keeps its own extension.
  if (!chosen.has_extension()) chosen += ".zip";
  return chosen;
}

std::shared_ptr<RoomService> unavailable_rooms(std::string why) {
  return std::make_shared<UnavailableRooms>(std::move(why));
}

}  // namespace trvs
