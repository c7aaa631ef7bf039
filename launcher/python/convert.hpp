#pragma once
// Values crossing between the core and the port's Python scripts.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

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

// A table of texts as a tuple.
template <std::size_t N>
py::tuple table(const std::array<std::string_view, N>& values) {
  py::tuple t(N);
  for (std::size_t i = 0; i < N; ++i) t[i] = py::str(values[i].data(), values[i].size());
  return t;
}

// The one conversion of every path a script passes: whatever os functions take (str with the
// surrogate escapes of names that are not UTF-8, bytes, os.PathLike); a NUL inside is a
// ValueError, as open() gives. The text of a path as str, the same way back.
std::filesystem::path to_path(py::handle value);
py::str path_str(const std::filesystem::path& path);

// Bytes that may not be valid UTF-8, as str and back without loss (decode_text, encode_text:
// surrogate escapes for bytes that are no UTF-8, lone surrogates kept).
py::str bytes_str(const std::string& bytes);
std::string str_bytes(py::handle text);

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
