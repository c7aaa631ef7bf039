#include "python/online.hpp"

#include <map>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "python/convert.hpp"
#include "python/interpreter.hpp"
#include "support/files.hpp"

namespace trvs::python {

namespace {

namespace fs = std::filesystem;
namespace py = pybind11;
using py_convert::bytes_str;
using py_convert::path_str;
using py_convert::str_bytes;
using Kind = RoomError::Kind;

constexpr const char* MODULE = "tvr_online";

// A reference to a Python object that C++ code on any thread may own: it is given back with the
// GIL held. Once the interpreter has ended there is nothing to give it back to.
class Held {
 public:
  explicit Held(py::object object) : object_(std::move(object)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (!object_) return;
    if (!Py_IsInitialized()) {
      object_.release();
      return;
    }
    py::gil_scoped_acquire gil;
    object_ = py::object();
  }
  const py::object& get() const { return object_; }

 private:
  py::object object_;
};

// The kind of a Python failure, as the windows tell them apart. ChildProcessError is an OSError,
// so it is looked at first; subprocess's own errors only exist once that module is loaded.
Kind kind_of(const py::error_already_set& e) {
  if (e.matches(PyExc_ChildProcessError)) return Kind::process;
  if (e.matches(PyExc_OSError)) return Kind::system;
  if (e.matches(PyExc_ValueError)) return Kind::value;
  py::object subprocess = py::module_::import("sys").attr("modules").attr("get")("subprocess");
  if (!subprocess.is_none() && py::hasattr(subprocess, "SubprocessError") &&
      e.matches(subprocess.attr("SubprocessError")))
    return Kind::process;
  return Kind::other;
}

// str(e), or the exception's type name when that is empty (or cannot be made).
std::string message_of(const py::error_already_set& e) {
  std::string text;
  try {
    text = str_bytes(py::str(e.value()));
  } catch (const py::error_already_set&) {
  }
  if (text.empty()) {
    try {
      text = str_bytes(py::str(e.type().attr("__name__")));
    } catch (const py::error_already_set&) {
      text = "error";
    }
  }
  return text;
}

RoomError room_error(const py::error_already_set& e) {
  try {
    return RoomError(kind_of(e), message_of(e));
  } catch (const py::error_already_set&) {
    return RoomError(Kind::other, message_of(e));
  }
}

// Runs `work` with the GIL held, turning every failure into a RoomError. Python objects made in
// `work` are gone before the GIL is given back.
template <class Work>
auto guarded(Work&& work) -> decltype(work()) {
  py::gil_scoped_acquire gil;
  try {
    return work();
  } catch (const RoomError&) {
    throw;
  } catch (const py::error_already_set& e) {
    throw room_error(e);
  } catch (const std::exception& e) {
    throw RoomError(Kind::other, e.what());
  }
}

// A value of the module's maps as settings. Types the settings lack are kept as text: a path as
// its path text, anything else as str(value).
Settings loose(py::handle value) {
  if (py::isinstance<py::dict>(value)) {
    Settings object = Settings::object();
    for (auto item : py::reinterpret_borrow<py::dict>(value))
      object[str_bytes(py::str(item.first))] = loose(item.second);
    return object;
  }
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    Settings array = Settings::array();
    for (auto item : value) array.push_back(loose(item));
    return array;
  }
  try {
    return py_convert::to_json(value);
  } catch (const py::builtin_exception&) {
  }
  if (py::hasattr(value, "__fspath__")) {
    py::object text = py::module_::import("os").attr("fspath")(value);
    if (py::isinstance<py::str>(text)) return str_bytes(text);
  }
  return str_bytes(py::str(value));
}

// The module's maps may be any mapping; None counts as an empty one.
bool is_map(py::handle value, const char* what) {
  if (value.is_none()) return false;
  if (!py::isinstance(value, py::module_::import("collections.abc").attr("Mapping")))
    throw RoomError(Kind::other, std::string("the room service's ") + what + " is a " +
                                     str_bytes(py::str(py::type::of(value).attr("__name__"))) +
                                     ", not a map");
  return true;
}

Settings map_of(py::handle value, const char* what) {
  if (!is_map(value, what)) return Settings::object();
  return loose(py::dict(py::reinterpret_borrow<py::object>(value)));
}

class PythonRoom final : public Room {
 public:
  explicit PythonRoom(py::object online) : online_(std::move(online)) {}

  // Python gives the GIL up while it waits on the network, so the other calls go on meanwhile.
  void host(const std::string& nickname) override {
    guarded([&] { online_.get().attr("host")(bytes_str(nickname)); });
  }

  void join(const fs::path& connection, const std::string& code,
            const std::string& nickname) override {
    guarded([&] {
      online_.get().attr("join")(path_str(connection), bytes_str(code), bytes_str(nickname));
    });
  }

  bool alive() override {
    return guarded([&] {
      py::object result = online_.get().attr("alive")();
      int truth = PyObject_IsTrue(result.ptr());
      if (truth < 0) throw py::error_already_set();
      return truth == 1;
    });
  }

  Settings room() override {
    return guarded([&] {
      // Only a missing attribute means "no room"; a failing property is a failure.
      PyObject* raw = PyObject_GetAttrString(online_.get().ptr(), "room");
      if (!raw) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return Settings::object();
      }
      return map_of(py::reinterpret_steal<py::object>(raw), "room");
    });
  }

  void close() override {
    guarded([&] { online_.get().attr("close")(); });
  }

  Environment game_env(const fs::path& ps4_dir) override {
    return guarded([&] {
      py::object result = online_.get().attr("game_env")(path_str(ps4_dir));
      Environment env;
      if (!is_map(result, "game environment")) return env;
      for (auto item : py::dict(std::move(result)))
        env[str_bytes(py::str(item.first))] = str_bytes(py::str(item.second));
      return env;
    });
  }

 private:
  Held online_;
};

// Another folder's tvr_online (only a process that loads several port folders, as the tests do)
// would otherwise be what the import finds; each service keeps its own module object.
void set_aside_other_module(const fs::path& folder) {
  py::dict modules = py::module_::import("sys").attr("modules");
  if (!modules.contains(MODULE)) return;
  py::object file = py::getattr(modules[MODULE], "__file__", py::none());
  if (file.is_none()) return;
  py::object os_path = py::module_::import("os.path");
  py::object here = os_path.attr("realpath")(path_str(folder));
  py::object there = os_path.attr("realpath")(os_path.attr("dirname")(file));
  if (!here.equal(there)) PyDict_DelItemString(modules.ptr(), MODULE);
}

// A module that failed to load: its traceback on standard error, for whoever looks into it, and
// a RoomError of its kind with the first line of its message, for the window.
RoomError load_failure(const py::error_already_set& e) {
  try {
    // The exception carries its own traceback.
    py::module_::import("traceback").attr("print_exception")(e.value());
    py::module_::import("sys").attr("stderr").attr("flush")();
  } catch (const std::exception&) {
    // Nowhere to write it: the window still shows the first line.
  }
  std::string message = message_of(e);
  message = message.substr(0, message.find_first_of("\r\n"));
  std::string type = "error";
  try {
    type = str_bytes(py::str(e.type().attr("__name__")));
  } catch (const py::error_already_set&) {
  }
  const RoomError error = room_error(e);
  return RoomError(error.kind, std::string(MODULE) + ": " + (message == type ? type : type + ": " + message));
}

// The room service of one multiplayer folder. Its module is loaded at the first call that needs
// it; a load that fails is tried again at the next call, so a module fixed meanwhile works
// without a restart of the launcher.
class PythonRoomService final : public RoomService {
 public:
  explicit PythonRoomService(fs::path folder) : folder_(std::move(folder)) {}

  Settings network() override {
    return guarded([&] { return map_of(module().attr("network")(), "network"); });
  }

  std::unique_ptr<Room> open(const fs::path& folder) override {
    return guarded([&]() -> std::unique_ptr<Room> {
      return std::make_unique<PythonRoom>(module().attr("Online")(path_str(folder)));
    });
  }

  std::string problem() override {
    try {
      guarded([&] { module(); });
      return "";
    } catch (const RoomError& e) {
      return e.what();
    }
  }

 private:
  // With the GIL held. One thread imports at a time: two imports of a module that fails would
  // race in the import machinery, and the second would tell a KeyError of its own instead of
  // the module's error. A thread waits for that turn without the GIL, so the importing one goes
  // on; a slow module start holds up no other lock of ours.
  py::object module() {
    {
      std::lock_guard lock(mutex_);
      if (module_) return module_->get();
    }
    std::unique_lock turn(import_mutex_, std::defer_lock);
    {
      py::gil_scoped_release waiting;
      turn.lock();
    }
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      if (module_) return module_->get();  // loaded while this thread waited
      first = !std::exchange(on_path_, true);
    }
    if (first && !put_first_on_path(folder_)) throw py::error_already_set();
    py::object loaded;
    try {
      set_aside_other_module(folder_);
      loaded = py::module_::import(MODULE);
    } catch (const py::error_already_set& e) {
      throw load_failure(e);
    }
    std::lock_guard lock(mutex_);
    module_.emplace(std::move(loaded));
    return module_->get();
  }

  const fs::path folder_;
  std::mutex import_mutex_;
  std::mutex mutex_;
  bool on_path_ = false;
  std::optional<Held> module_;
};

// The room services by multiplayer folder. They live as long as the process (and its
// interpreter), so the table is never destroyed: nothing runs Python while the process exits.
std::mutex services_mutex;
std::map<fs::path, std::shared_ptr<RoomService>>& services() {
  static auto* table = new std::map<fs::path, std::shared_ptr<RoomService>>();
  return *table;
}

}  // namespace

void start_embedded() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A script role's interpreter belongs to that role's thread, which holds its GIL.
    if (Py_IsInitialized()) return;
    platform::attach_stdio();
    std::string error = start_interpreter({path_text(executable())});
    if (!error.empty()) {
      if (Py_IsInitialized()) PyEval_SaveThread();
      throw std::runtime_error("the script interpreter could not start: " + error);
    }
    // Ctrl+C ends a launcher with windows as it did before: Python would only turn it into an
    // error inside whichever room call the window thread happens to make.
    try {
      py::module_ signal = py::module_::import("signal");
      signal.attr("signal")(signal.attr("SIGINT"), signal.attr("SIG_DFL"));
    } catch (const py::error_already_set&) {
    }
    // pybind11's state is made here, where the GIL is certainly ours.
    py::detail::get_internals();
    PyEval_SaveThread();
  });
}

std::shared_ptr<RoomService> online_module_at(const fs::path& port_dir) {
  const fs::path folder = port_dir / "multiplayer";
  std::error_code ec;
  if (!fs::is_regular_file(folder / "tvr_online.py", ec)) return nullptr;
  try {
    start_embedded();
  } catch (const std::exception& e) {
    throw RoomError(Kind::other, e.what());
  }
  std::lock_guard lock(services_mutex);
  auto& service = services()[folder];
  if (!service) service = std::make_shared<PythonRoomService>(folder);
  return service;
}

std::unique_ptr<Room> room_of(py::object online) { return std::make_unique<PythonRoom>(std::move(online)); }

std::shared_ptr<RoomService> online_module() { return online_module_at(startup().PORT_DIR); }

}  // namespace trvs::python
