/*
 * Records what the host object sends to its window and plays back prepared dialog answers. One
 * mutex guards the events, questions, answers and the destroyed flag, so a test can read on one
 * thread while calls emit on others. Answers must be queued before the dialog that needs them,
 * because a dialog never waits for one. Readers get copies, which later events do not change.
 */
#include "web/recording_host.hpp"

#include <utility>

#include "support/files.hpp"

namespace trvs::web {

void RecordingHost::emit(const std::string& kind, const web::Json& data) {
  std::lock_guard lock(mutex_);
  events_.push_back({kind, data});
  changed_.notify_all();
}

std::optional<std::filesystem::path> RecordingHost::next_answer(const std::string& asked) {
  std::lock_guard lock(mutex_);
  // Noted before the queue is checked, so dialogs without an answer are recorded too.
  dialogs_.push_back(asked);
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> RecordingHost::choose_folder(const std::string& title,
                                                                  const std::filesystem::path& start) {
  return next_answer("folder:" + title + ":" + path_text(start));
}

std::optional<std::filesystem::path> RecordingHost::choose_connection_file() { return next_answer("connection"); }

// The title is part of the record: title Export and name room.txt give "save:Export:room.txt".
std::optional<std::filesystem::path> RecordingHost::save_file(const std::string& title, const std::string& name) {
  return next_answer("save:" + title + ":" + name);
}

void RecordingHost::destroy_window() {
  std::lock_guard lock(mutex_);
  destroyed_ = true;
  changed_.notify_all();
}

void RecordingHost::answer(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(path));
}

std::vector<RecordedEvent> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingHost::take_events() {
  std::lock_guard lock(mutex_);
  // Copying and emptying happen under one lock, so no event falls between them.
  return std::exchange(events_, {});
}

std::vector<std::string> RecordingHost::kinds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.kind);
  return out;
}

std::optional<RecordedEvent> RecordingHost::wait_for(const std::string& kind, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<RecordedEvent> last;
  // Runs under the lock and also before the first wait, so events already held count. With kinds
  // a, b, a and a count of 2 for a, it gives the third event. Events removed by clear or
  // take_events no longer count.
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

void RecordingHost::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<std::string> RecordingHost::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

bool RecordingHost::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

}  // namespace trvs::web
