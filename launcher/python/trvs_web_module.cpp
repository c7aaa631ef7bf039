// Built-in module `trvs_web`: the web window's host object without a window, for the port's
// scripts and for tests. Page calls go in as Python values and come back as Python values; the
// events the page would get are recorded, and dialogs answer from a queue.
#include <chrono>
#include <memory>

#include <pybind11/stl.h>

#include "python/convert.hpp"
#include "python/module_inits.hpp"
#include "python/online.hpp"
#include "web/api.hpp"
#include "web/page.hpp"
#include "web/recording_host.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

namespace {

// An Api with its recording window. The window is taken away before it dies, so background
// work that outlives the Python object pushes its events nowhere.
class WindowlessApi {
 public:
  WindowlessApi() : host_(std::make_shared<web::RecordingHost>()) {
    py::gil_scoped_release unlocked;
    // A room module that does not load counts as none, as in the window.
    std::shared_ptr<RoomService> rooms;
    try {
      rooms = online_module();
    } catch (const RoomError&) {
    }
    api_ = web::Api::make(web::default_services(rooms));
    api_->attach(host_.get());
  }
  ~WindowlessApi() { api_->attach(nullptr); }
  WindowlessApi(const WindowlessApi&) = delete;
  WindowlessApi& operator=(const WindowlessApi&) = delete;

  py::object call(const std::string& name, py::args args) {
    const web::Json arguments = to_json(args);
    return from_json(without_gil([&] { return api_->call(name, arguments); }));
  }

  py::list events() { return event_list(host_->take_events()); }

  py::list wait_events(const std::string& kind, double timeout) {
    if (!(timeout >= 0)) throw py::value_error("timeout must be a number of seconds, 0 or more");
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(timeout));
    const bool came = without_gil([&] { return host_->wait_for(kind, 1, wait).has_value(); });
    if (!came) {
      PyErr_SetString(PyExc_TimeoutError, ("no '" + kind + "' event came within the time").c_str());
      throw py::error_already_set();
    }
    return events();
  }

  void answer_dialogs(const py::iterable& answers) {
    for (py::handle answer : answers) {
      if (answer.is_none()) host_->answer(std::nullopt);
      else host_->answer(to_path(answer));
    }
  }

  py::list dialogs() const {
    py::list out;
    for (const std::string& asked : host_->dialogs()) out.append(bytes_str(asked));
    return out;
  }

  void wait_idle() {
    without_gil([&] { api_->wait_idle(); });
  }

 private:
  std::shared_ptr<web::RecordingHost> host_;
  std::shared_ptr<web::Api> api_;

  static py::list event_list(const std::vector<web::RecordedEvent>& recorded) {
    py::list out;
    for (const auto& e : recorded) out.append(py::make_tuple(py::str(e.kind), from_json(e.data)));
    return out;
  }
};

}  // namespace

void init_trvs_web(py::module_& m) {
  m.doc() = "The web window's host object without a window: page calls, their events and the page.";
  register_translators();
  m.attr("CallError") = call_error_type();
  py::class_<WindowlessApi>(m, "Api",
                            "The host object with a recording window; settings of this port's user folder. "
                            "Call wait_idle() before the script ends when background work was started.")
      .def(py::init<>())
      .def("call", &WindowlessApi::call, py::arg("name"),
           "Makes a page call with positional arguments; gives its result, raises CallError when refused.")
      .def("events", &WindowlessApi::events, "The events pushed so far as (kind, data) pairs; forgets them.")
      .def("wait_events", &WindowlessApi::wait_events, py::arg("kind"), py::arg("timeout") = 20.0,
           "Waits until an event of `kind` was pushed, then gives and forgets the events like events(); "
           "TimeoutError when none came.")
      .def("answer_dialogs", &WindowlessApi::answer_dialogs, py::arg("answers"),
           "Queues the answers of the next dialogs: a path, or None for a cancel.")
      .def("dialogs", &WindowlessApi::dialogs, "What the dialogs so far were asked.")
      .def("wait_idle", &WindowlessApi::wait_idle, "Waits until no background work of this object runs.");
  m.def(
      "page_html",
      [](py::object state) {
        std::optional<web::Json> given;
        if (!state.is_none()) given = to_json(state);
        return py::str(without_gil([&] { return web::page_html(given); }));
      },
      py::arg("state") = py::none(), "The page as one HTML text; with a state, a preview page drawing from it.");
}

}  // namespace trvs::python
