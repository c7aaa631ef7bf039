// Built-in module `trvs_update`: the self-update for the windows and the port's scripts.
// Release records cross as dicts with the record's field names (version_tuple as a tuple).
#include <cmath>

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "python/convert.hpp"
#include "python/module_inits.hpp"
#include "support/files.hpp"
#include "update/self_update.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;
using update::Release;

namespace {

// The way out for a release: no release becomes None, and `digest` is the one key left out when
// the record has none, so a script must test for it before reading it. The dict has the shape
// `record_of` reads, so what `check` or `newest_release` returned can be handed to `download` as
// it is.
py::object record_dict(const std::optional<Release>& r) {
  if (!r) return py::none();
  py::dict d;
  d["version_tuple"] = py::make_tuple(r->version_tuple[0], r->version_tuple[1], r->version_tuple[2]);
  d["version"] = bytes_str(r->version);
  d["page"] = bytes_str(r->page);
  d["notes"] = bytes_str(r->notes);
  d["url"] = bytes_str(r->url);
  d["size"] = r->size;
  d["name"] = bytes_str(r->name);
  if (r->digest) d["digest"] = bytes_str(*r->digest);
  return d;
}

// The record a caller passes; `url` and `name` are needed to download, the rest may be missing.
Release record_of(py::handle value) {
  if (!py::isinstance<py::dict>(value)) throw py::type_error("a release record must be a dict");
  auto d = py::reinterpret_borrow<py::dict>(value);
  Release r;
  // Reads one text field into `out`. A missing key raises KeyError when the field is needed and
  // otherwise leaves `out` as it was.
  auto text = [&](const char* key, std::string& out, bool needed) {
    if (!d.contains(key)) {
      if (needed) throw py::key_error(key);
      return;
    }
    py::object v = d[key];
    // None leaves the field's initial value; any other object goes through str(), so a number
    // arrives as its text.
    if (!v.is_none()) out = str_bytes(py::str(v));
  };
  text("url", r.url, true);
  text("name", r.name, true);
  text("version", r.version, false);
  text("page", r.page, false);
  text("notes", r.notes, false);
  if (d.contains("size") && !d["size"].is_none()) {
    // Read as a signed number so that -1 reaches the check below and gets its own ValueError; the
    // cast to unsigned comes only after that check.
    long long size = d["size"].cast<long long>();
    if (size < 0) throw py::value_error("a release's size cannot be negative");
    r.size = static_cast<std::uint64_t>(size);
  }
  if (d.contains("version_tuple") && !d["version_tuple"].is_none()) {
    // Any sequence of ints converts here, a list as well as a tuple. The length is checked before
    // the three elements are indexed.
    auto t = d["version_tuple"].cast<std::vector<int>>();
    if (t.size() != 3) throw py::value_error("version_tuple must hold three numbers");
    r.version_tuple = {t[0], t[1], t[2]};
  }
  if (d.contains("digest") && !d["digest"].is_none()) r.digest = str_bytes(py::str(d["digest"]));
  return r;
}

// Whole seconds for the update calls, rounded up so that a short time-out doesn't become zero, and
// capped at one day before the cast so that a huge double stays in range: 0.2 gives 1, 10.0 gives
// 10, 1e9 gives 86400. NaN, infinity, zero and negative values raise ValueError.
std::chrono::seconds seconds_arg(double value) {
  if (!std::isfinite(value) || value <= 0) throw py::value_error("the time-out must be a positive number of seconds");
  return std::chrono::seconds(static_cast<long long>(std::ceil(std::min(value, 86400.0))));
}

}  // namespace

// The calls that may take long share one order: Python arguments become C++ values while the GIL
// is held, the work runs inside `without_gil` on those values alone, and the result becomes a
// Python object once the GIL is back. Keep Python objects out of the `without_gil` lambdas.
void init_trvs_update(py::module_& m) {
  m.doc() = "The launcher's self-update: the release feed, the download, unpacking and the hand-over script.";
  register_translators();
  m.attr("ArchiveError") = archive_error_type();

  m.attr("ASSET") = py::str(std::string(update::ASSET));
  m.attr("USER_AGENT") = py::str(std::string(update::USER_AGENT));
  m.attr("SYSTEM32") = py::str(std::string(update::SYSTEM32));
  m.attr("RELEASES_PAGE") = py::str(std::string(update::RELEASES_PAGE));

  m.def(
      "parse_version",
      [](py::object text) -> py::object {
        auto v = update::parse_version(str_bytes(py::str(text)));
        if (!v) return py::none();
        return py::make_tuple((*v)[0], (*v)[1], (*v)[2]);
      },
      py::arg("text"), "(major, minor, patch) of \"v1.2.3\" or \"1.2\", else None.");
  m.def(
      "newest_release",
      [](py::object releases) {
        // The whole list is copied into JSON first, so the choice itself works on no Python
        // object.
        nlohmann::json feed = to_json(releases);
        return record_dict(update::newest_release(feed));
      },
      py::arg("releases"), "The best release of a list of release objects, or None.");
  m.def(
      "check",
      [](const std::string& current, double timeout) {
        auto limit = seconds_arg(timeout);
        return record_dict(without_gil([&] { return update::check(current, limit); }));
      },
      py::arg("current"), py::arg("timeout") = 10.0,
      "The newest release when it is newer than `current`, else None.");
  m.def(
      "download",
      [](py::object record, py::object folder, py::object progress, double timeout) {
        Release r = record_of(record);
        fs::path target = to_path(folder);
        auto limit = seconds_arg(timeout);
        update::Progress report;
        if (!progress.is_none()) {
          // Checked before the transfer starts, so a wrong argument fails at once instead of at
          // the first report.
          if (!PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable");
          // The download runs without the GIL, so each report takes it back for the length of the
          // call. With `progress` None, `report` stays an empty function.
          report = [progress](std::uint64_t done, std::uint64_t total) {
            py::gil_scoped_acquire locked;
            progress(done, total);
          };
        }
        return path_str(without_gil([&] { return update::download(r, target, report, limit); }));
      },
      py::arg("record"), py::arg("folder"), py::arg("progress") = py::none(), py::arg("timeout") = 30.0,
      "Downloads the release's zip into `folder`; its path. progress(done, total) after each chunk.");
  m.def(
      "extract",
      [](py::object zip, py::object folder, const std::string& exe_name) {
        fs::path z = to_path(zip), f = to_path(folder);
        return path_str(without_gil([&] { return update::extract(z, f, exe_name); }));
      },
      py::arg("zip"), py::arg("folder"), py::arg("exe_name"),
      "Unpacks the zip into `folder`; the folder that holds the launcher.");
  m.def(
      "install_script",
      [](py::object source, py::object port_dir, long pid, const std::string& exe_name, py::object work,
         py::object cleanup) {
        // Each path is converted here because iterating `cleanup` needs the GIL; None gives an
        // empty list.
        std::vector<fs::path> paths;
        if (!cleanup.is_none())
          for (auto item : cleanup) paths.push_back(to_path(item));
        fs::path s = to_path(source), p = to_path(port_dir), w = to_path(work);
        return path_str(without_gil([&] { return update::install_script(s, p, pid, exe_name, w, paths); }));
      },
      py::arg("source"), py::arg("port_dir"), py::arg("launcher_pid"), py::arg("exe_name"), py::arg("work"),
      py::arg("cleanup") = py::none(), "Writes the hand-over script into `work`; its path.");
  m.def(
      "failed_update", [](py::object work) { return update::failed_update(to_path(work)); }, py::arg("work"),
      "Whether the last update's copy failed.");
  m.def(
      "run_script",
      [](py::object script) {
        // The process type belongs to trvs_launcher.
        py::module_::import("trvs_launcher");
        fs::path path = to_path(script);
        // The cast needs the process type registered, hence the import first: if that fails, it
        // raises before any script has been started.
        return py::cast(without_gil([&] { return update::run_script(path); }));
      },
      py::arg("script"), "Starts the hand-over script detached; the process.");
  m.def(
      "exit_for_update",
      [](double delay) {
        // Zero is allowed here, unlike for the time-outs, and fractions are kept: 1.5 stays one
        // and a half seconds.
        if (!std::isfinite(delay) || delay < 0) throw py::value_error("the delay must be zero or more seconds");
        update::exit_for_update(std::chrono::duration<double>(delay));
      },
      py::arg("delay") = 1.5, "Returns at once; the process ends with code 0 after `delay` seconds.");
}

}  // namespace trvs::python
