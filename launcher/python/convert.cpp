/*
 * Converts values between Python objects, the launcher's JSON, byte strings and file paths, and
 * turns C++ exceptions into Python ones. The JSON side is a pair of recursive walks, to_json_in
 * and from_json_at, with the same depth limit both ways. Their texts go through str_bytes and
 * bytes_str, which work on code points so that bytes that are not UTF-8 survive the round trip.
 * Text paths use the same pair except on Windows, where they stay wide. The conversions work on
 * Python objects, so the GIL must be held, and register_translators has to run before the
 * exceptions it maps reach a script.
 */
#include "python/convert.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/room.hpp"
#include "core/settings_json.hpp"
#include "platform/platform.hpp"
#include "support/errors.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "web/api.hpp"

namespace trvs::py_convert {

namespace {

using json = nlohmann::ordered_json;

// `open` holds the lists, tuples and dicts being converted, outermost first: one met again is a
// cycle, and more of them than stored JSON may nest is refused before the stack runs out.
json to_json_in(py::handle value, std::vector<PyObject*>& open, bool big_integers) {
  if (value.is_none()) return nullptr;
  // Must come before the int test: Python's bool is a subclass of int, so True would otherwise be
  // written as 1.
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
  if (py::isinstance<py::int_>(value)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (!overflow) return n;
    // Addresses and sizes in a report take the whole unsigned range.
    if (overflow > 0) {
      // 2^63 overflows the signed read but fits here. 2^64 does not, and leaves a Python error set
      // that must be cleared before going on. Values below -2^63 have overflow < 0 and skip this
      // attempt.
      const unsigned long long u = PyLong_AsUnsignedLongLong(value.ptr());
      if (!PyErr_Occurred()) return static_cast<std::uint64_t>(u);
      PyErr_Clear();
    }
    if (big_integers) return raw_number(std::string(py::str(value)));
    throw py::value_error("a number must fit in 64 bits: " + std::string(py::str(value)));
  }
  if (py::isinstance<py::float_>(value)) return value.cast<double>();
  if (py::isinstance<py::str>(value)) return str_bytes(value);
  const bool is_dict = py::isinstance<py::dict>(value);
  if (!is_dict && !py::isinstance<py::list>(value) && !py::isinstance<py::tuple>(value))
    throw py::type_error("cannot write a value of type " +
                         std::string(py::str(py::type::of(value).attr("__name__"))) + " as JSON");
  // Compared by identity against the enclosing containers only, so one list used twice side by
  // side is fine, while a list inside itself is refused.
  if (std::find(open.begin(), open.end(), value.ptr()) != open.end())
    throw py::value_error("Circular reference detected");
  // Tested before the push, so exactly MAX_JSON_DEPTH nested containers pass and one more is
  // refused.
  if (open.size() >= MAX_JSON_DEPTH)
    throw py::value_error("nested too deep: more than " + std::to_string(MAX_JSON_DEPTH) +
                          " levels of lists and dicts");
  open.push_back(value.ptr());
  json out;
  if (is_dict) {
    out = json::object();
    for (auto item : value.cast<py::dict>()) {
      if (!py::isinstance<py::str>(item.first)) throw py::type_error("keys must be str");
      out[str_bytes(item.first)] = to_json_in(item.second, open, big_integers);
    }
  } else {
    out = json::array();
    for (auto item : value) out.push_back(to_json_in(item, open, big_integers));
  }
  // Reached only on success; after an exception the entries stay, which does no harm because
  // to_json makes a new vector for each conversion.
  open.pop_back();
  return out;
}

// `depth` is the number of containers around `value`, 0 at the root, the same count as open.size()
// in to_json_in. What one direction accepts is therefore not too deep for the other.
py::object from_json_at(const json& value, std::size_t depth) {
  switch (value.type()) {
    case json::value_t::object:
    case json::value_t::array:
      if (depth >= MAX_JSON_DEPTH)
        throw py::value_error("nested too deep: more than " + std::to_string(MAX_JSON_DEPTH) +
                              " levels of lists and dicts");
      if (value.is_object()) {
        py::dict d;
        for (auto it = value.begin(); it != value.end(); ++it) d[bytes_str(it.key())] = from_json_at(*it, depth + 1);
        return d;
      } else {
        py::list l;
        for (const auto& item : value) l.append(from_json_at(item, depth + 1));
        return l;
      }
    case json::value_t::string: return bytes_str(value.get_ref<const std::string&>());
    case json::value_t::boolean: return py::bool_(value.get<bool>());
    case json::value_t::number_integer: return py::int_(value.get<std::int64_t>());
    case json::value_t::number_unsigned: return py::int_(value.get<std::uint64_t>());
    case json::value_t::number_float: return py::float_(value.get<double>());
    case json::value_t::binary:
      // An integer beyond 64 bits that a settings file held, as Python's int.
      if (is_raw_number(value)) {
        PyObject* n = PyLong_FromString(raw_text(value).c_str(), nullptr, 10);
        if (!n) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(n);
      }
      return py::none();
    default: return py::none();
  }
}

}  // namespace

nlohmann::ordered_json to_json(py::handle value, bool big_integers) {
  std::vector<PyObject*> open;
  return to_json_in(value, open, big_integers);
}

nlohmann::ordered_json settings_arg(py::handle value) {
  // With big_integers an int such as 2^64 is kept as its digits instead of being refused, and
  // from_json gives it back as an int.
  auto s = to_json(value, /*big_integers=*/true);
  if (!s.is_object()) throw py::type_error("settings must be a dict");
  return s;
}

py::object from_json(const nlohmann::ordered_json& value) { return from_json_at(value, 0); }

py::str bytes_str(const std::string& bytes) {
  const std::u32string text = decode_text(bytes);
  // Built from code points because Python's strict UTF-8 decoder refuses lone surrogates, which
  // this call accepts.
  PyObject* s = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string str_bytes(py::handle text) {
  if (!PyUnicode_Check(text.ptr())) throw py::type_error("expected a str");
  const Py_ssize_t n = PyUnicode_GetLength(text.ptr());
  std::u32string points(static_cast<std::size_t>(n), U'\0');
  const int kind = PyUnicode_KIND(text.ptr());
  const void* data = PyUnicode_DATA(text.ptr());
  // Python stores a str with 1, 2 or 4 bytes per character, so each one is read according to
  // `kind`. PyUnicode_AsUTF8 would fail on a lone surrogate.
  for (Py_ssize_t i = 0; i < n; ++i) points[static_cast<std::size_t>(i)] = PyUnicode_READ(kind, data, i);
  return encode_text(points);
}

std::vector<std::string> str_items(py::handle items, std::string_view what) {
  const std::string name(what);
  if (py::isinstance<py::str>(items)) throw py::type_error("expected a list of " + name + ", not a str");
  std::vector<std::string> out;
  // The borrow checks nothing; an object that cannot be iterated fails as the loop starts, with
  // Python's own TypeError.
  for (auto item : py::reinterpret_borrow<py::iterable>(items)) {
    if (!py::isinstance<py::str>(item)) throw py::type_error(name + " must be str");
    out.push_back(str_bytes(item));
  }
  return out;
}

py::list str_list(const std::vector<std::string>& texts) {
  py::list out;
  for (const auto& text : texts) out.append(bytes_str(text));
  return out;
}

std::filesystem::path to_path(py::handle value) {
  // What os functions take: str (surrogate escapes included), bytes, or an os.PathLike object
  // that gives one of them.
  PyObject* raw = PyOS_FSPath(value.ptr());
  if (!raw) throw py::error_already_set();
  // PyOS_FSPath returns a new reference, which `text` now owns. `raw` is valid only until `text`
  // is assigned again below, so its bytes are copied out first.
  py::object text = py::reinterpret_steal<py::object>(raw);
  if (PyBytes_Check(raw)) {
    std::string bytes(PyBytes_AS_STRING(raw), static_cast<std::size_t>(PyBytes_GET_SIZE(raw)));
    // System calls stop at the first null, so "a\0b" would silently name the file "a".
    if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte in a path");
    // Windows names files in wide text: bytes are decoded as Python's os functions decode them.
    if (!platform::WINDOWS) return std::filesystem::path(std::move(bytes));
    text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    if (!text) throw py::error_already_set();
  }
  if (platform::WINDOWS) {
    // Lone surrogates are file names Windows allows; the wide text keeps them.
    Py_ssize_t size = 0;
    // Asking for the size makes this call let embedded nulls through, so the check below is what
    // refuses them. The buffer is Python's and goes back through PyMem_Free once copied.
    wchar_t* wide = PyUnicode_AsWideCharString(text.ptr(), &size);
    if (!wide) throw py::error_already_set();
    std::wstring name(wide, static_cast<std::size_t>(size));
    PyMem_Free(wide);
    if (name.find(L'\0') != std::wstring::npos) throw py::value_error("embedded null character in a path");
    return std::filesystem::path(std::move(name));
  }
  std::string bytes = str_bytes(text);
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null character in a path");
  return std::filesystem::path(std::move(bytes));
}

py::str path_str(const std::filesystem::path& path) {
  if (platform::WINDOWS) {
    const std::wstring name = path.wstring();
    PyObject* text = PyUnicode_FromWideChar(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
  }
  return bytes_str(path.string());
}

namespace {

// A ValueError subclass made on first use (with the GIL held) and kept for the interpreter's
// life, so it does not matter which module is imported first.
PyObject* value_error_type(PyObject*& type, const char* name, const char* doc) {
  // `type` refers to the caller's static variable, so the class is made once and its reference is
  // never released. Callers get a borrowed pointer.
  if (!type) {
    type = PyErr_NewException(name, PyExc_ValueError, nullptr);
    if (!type) throw py::error_already_set();
    PyObject_SetAttrString(type, "__doc__", py::str(doc).ptr());
  }
  return type;
}

// Raises `message` as `type`. A message may carry a path or name that is not UTF-8: its bytes
// come back as surrogate escapes, as os functions give such names, instead of the message being
// lost.
void raise_error(PyObject* type, const char* message) {
  PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "surrogateescape");
  if (!text) {
    PyErr_Clear();
    PyErr_SetNone(type);
    return;
  }
  // PyErr_SetObject takes its own reference to the text, so the one made above is released
  // afterwards.
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

// Raises `message` as the type `make` gives, or as a plain ValueError when it cannot be made.
void raise_value_error(py::handle (*make)(), const char* message) {
  PyObject* type = PyExc_ValueError;
  try {
    // The maker is passed in and called here, not by the caller, so that a failure to create the
    // class is caught and the message is still raised.
    type = make().ptr();
  } catch (py::error_already_set&) {
    PyErr_Clear();
  }
  raise_error(type, message);
}

}  // namespace

py::handle format_error_type() {
  static PyObject* type = nullptr;
  return value_error_type(type, "prepare.FormatError", "A malformed input file: the message tells what is wrong.");
}

py::handle call_error_type() {
  static PyObject* type = nullptr;
  return value_error_type(type, "trvs_web.CallError", "A page call that is refused or fails: the message tells why.");
}

py::handle archive_error_type() {
  static PyObject* type = nullptr;
  return value_error_type(type, "trvs_update.ArchiveError", "An update zip that cannot be read as a zip archive.");
}

void register_translators() {
  // pybind11 keeps every translator it is given, so a second call would add a duplicate.
  static bool done = false;
  if (done) return;
  done = true;
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // An exception none of the clauses below catches leaves the lambda, and pybind11 then offers
      // it to the next translator.
      if (p) std::rethrow_exception(p);
    } catch (const IoError& e) {
      raise_error(PyExc_OSError, e.what());
    } catch (const std::filesystem::filesystem_error& e) {
      raise_error(PyExc_OSError, e.what());
    } catch (const FormatError& e) {
      raise_value_error(format_error_type, e.what());
    } catch (const ArchiveError& e) {
      raise_value_error(archive_error_type, e.what());
    } catch (const web::CallError& e) {
      raise_value_error(call_error_type, e.what());
    } catch (const RoomError& e) {
      // ChildProcessError is itself an OSError, so a script catching OSError gets both the system
      // and the process kinds.
      PyObject* type = e.kind == RoomError::Kind::system    ? PyExc_OSError
                       : e.kind == RoomError::Kind::value   ? PyExc_ValueError
                       : e.kind == RoomError::Kind::process ? PyExc_ChildProcessError
                                                            : PyExc_RuntimeError;
      raise_error(type, e.what());
    }
  });
}

}  // namespace trvs::py_convert
