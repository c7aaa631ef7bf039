#pragma once
// Values crossing between the core and the port's Python scripts.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <pybind11/pybind11.h>

namespace trvs::py_convert {

namespace py = pybind11;

// dict, list, tuple, str, int, float, bool and None; anything else is a TypeError.
nlohmann::ordered_json to_json(py::handle value);
// Maps in their order, with their types.
py::object from_json(const nlohmann::ordered_json& value);

// A str or path-like object as a path; the text of a path as str.
std::filesystem::path to_path(py::handle value);
py::str path_str(const std::filesystem::path& path);

// Bytes that may not be valid UTF-8, as str and back without loss (surrogateescape).
py::str bytes_str(const std::string& bytes);
std::string str_bytes(py::handle text);

// Maps the launcher's failures to Python's: IoError to OSError, FormatError to ValueError.
void register_translators();

}  // namespace trvs::py_convert
