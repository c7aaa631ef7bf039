#pragma once
// A window stand-in for Api: it records every event and answers dialogs from a script. Scripts
// and tests drive the host object through it without a web view.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "web/api.hpp"

namespace trvs::web {

struct RecordedEvent {
  std::string kind;
  Json data;
};

class RecordingHost : public PageHost {
 public:
  void emit(const std::string& kind, const Json& data) override;
  std::optional<std::filesystem::path> choose_folder(const std::string& title, const std::filesystem::path& start) override;
  std::optional<std::filesystem::path> choose_connection_file() override;
  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& name) override;
  void destroy_window() override;

  // Answers of the next dialogs, in order (nothing: cancelled); an unscripted dialog is cancelled.
  void answer(std::optional<std::filesystem::path> path);

  // Every event so far, in order.
  std::vector<RecordedEvent> events() const;
  // The same, forgetting them.
  std::vector<RecordedEvent> take_events();
  std::vector<std::string> kinds() const;
  // Waits up to `timeout` until `count` events of `kind` arrived; gives the last of them.
  std::optional<RecordedEvent> wait_for(const std::string& kind, std::size_t count = 1,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  void clear();

  // What the dialogs were asked: "folder:<start>", "connection", "save:<name>".
  std::vector<std::string> dialogs() const;
  bool destroyed() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::deque<std::optional<std::filesystem::path>> answers_;
  std::vector<std::string> dialogs_;
  bool destroyed_ = false;

  std::optional<std::filesystem::path> next_answer(const std::string& asked);
};

}  // namespace trvs::web
