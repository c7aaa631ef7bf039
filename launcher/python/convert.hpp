#pragma once
// Values crossing between the core and the port's Python scripts.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pybind11/pybind11.h>

namespace trvs::py_convert {

namespace py = pybind11;

// dict, list, tuple, str, int, float, bool and None; anything else is a TypeError. A list or
// dict that holds itself, or nesting deeper than MAX_JSON_DEPTH, is a ValueError, as Python's
// json refuses them. An int beyond 64 bits is a ValueError too, or with `big_integers` kept as
// its digits (raw_number).
nlohmann::ordered_json to_json(py::handle value, bool big_integers = false);
// Maps in their order, with their types; nesting deeper than MAX_JSON_DEPTH is a ValueError.
py::object from_json(const nlohmann::ordered_json& value);

// A dict of settings; a TypeError for anything else.
nlohmann::ordered_json settings_arg(py::handle value);

// A text of the launcher's own tables (UTF-8) as str.
inline py::str str_of(std::string_view text) { return py::str(text.data(), text.size()); }

// A table of texts as a tuple.
template <std::size_t N>
py::tuple table(const std::array<std::string_view, N>& values) {
  py::tuple t(N);
  for (std::size_t i = 0; i < N; ++i) t[i] = str_of(values[i]);
  return t;
}

// Any iterable of str as texts; a str itself is a TypeError (it would split into letters), and
// so is an item that is no str. `what` names the items in the message ("patch names").
std::vector<std::string> str_items(py::handle items, std::string_view what);
// Texts as a list of str (bytes_str for each).
py::list str_list(const std::vector<std::string>& texts);

// The one conversion of every path a script passes: whatever os functions take (str with the
// surrogate escapes of names that are not UTF-8, bytes, os.PathLike); a NUL inside is a
// ValueError, as open() gives. The text of a path as str, the same way back.
std::filesystem::path to_path(py::handle value);
py::str path_str(const std::filesystem::path& path);

// Bytes that may not be valid UTF-8, as str and back without loss (decode_text, encode_text:
// surrogate escapes for bytes that are no UTF-8, lone surrogates kept).
py::str bytes_str(const std::string& bytes);
std::string str_bytes(py::handle text);

// Runs `work` with the interpreter free for other threads and gives its result. Convert the
// arguments before and the result after: both need the interpreter.
template <class Work>
auto without_gil(Work&& work) {
  py::gil_scoped_release unlocked;
  return std::forward<Work>(work)();
}

// A module function of one path: `read` runs on it with the interpreter free, `convert` makes
// its result a Python value.
template <class Read, class Convert>
auto path_function(Read read, Convert convert) {
  return [read, convert](py::object path) {
    const std::filesystem::path p = to_path(path);
    return convert(without_gil([&] { return read(p); }));
  };
}

// Maps the launcher's failures to Python's, their messages whole even where a name in them is
// not UTF-8 (as surrogate escapes): IoError and file system errors to OSError, FormatError to
// prepare.FormatError (a ValueError), the same class whichever module raises it, ArchiveError
// to trvs_update.ArchiveError, a refused page call (web::CallError) to trvs_web.CallError.
void register_translators();
// That class, prepare.FormatError, made on first use; the GIL must be held.
py::handle format_error_type();
// trvs_update.ArchiveError (a ValueError), raised for ArchiveError; made on first use likewise.
py::handle archive_error_type();
// trvs_web.CallError (a ValueError), likewise.
py::handle call_error_type();

}  // namespace trvs::py_convert
