// Built-in module `prepare`: the port support library's readers of a PS4 dump (bounded reads,
// PARAM.SFO, SELF and ELF) and the game preparation probe with its command line.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/convert.hpp"
#include "python/module_inits.hpp"
#include "support/binary.hpp"
#include "support/errors.hpp"
#include "support/probe.hpp"
#include "support/self.hpp"
#include "support/sfo.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

namespace {

// The bytes of any C-contiguous bytes-like object (bytes, bytearray, memoryview), without a
// copy, for as long as this lives.
class Bytes {
 public:
  explicit Bytes(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~Bytes() { PyBuffer_Release(&view_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  std::string_view view() const {
    return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

// A Python integer as a signed 64-bit number, or nothing when it does not fit.
std::optional<std::int64_t> to_i64(py::handle value) {
  py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow) return std::nullopt;
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  return static_cast<std::int64_t>(n);
}

// The offset and size as 64-bit numbers; a number beyond 64 bits is out of bounds anyway, and
// is reported with the same message as span's, in Python's own hexadecimal.
std::pair<std::int64_t, std::int64_t> bounds(py::handle offset, py::handle size, std::size_t length) {
  auto o = to_i64(offset);
  auto s = to_i64(size);
  if (o && s) return {*o, *s};
  auto hex = [](py::handle n) { return std::string(py::str(py::module_::import("builtins").attr("hex")(n))); };
  throw FormatError(prepare::out_of_bounds_message(hex(offset), hex(size), length));
}

py::dict sfo_dict(const prepare::SfoMap& map) {
  py::dict d;
  for (const auto& [key, value] : map) {
    const py::str name = str_of(key);
    if (const auto* text = std::get_if<std::string>(&value)) d[name] = str_of(*text);
    else d[name] = py::int_(std::get<std::uint32_t>(value));
  }
  return d;
}

// The five results of an inspection: image bytes, the ELF header as a 14-field tuple, the
// program headers and segment records as dicts in field order, the missing indices.
py::tuple self_tuple(const prepare::SelfImage& r) {
  const auto& h = r.header;
  py::tuple header = py::make_tuple(py::bytes(h.ident), h.type, h.machine, h.version, h.entry, h.phoff,
                                    h.shoff, h.flags, h.ehsize, h.phentsize, h.phnum, h.shentsize,
                                    h.shnum, h.shstrndx);
  py::list headers;
  for (const auto& p : r.program_headers) {
    py::dict d;
    d["type"] = p.type;
    d["flags"] = p.flags;
    d["offset"] = p.offset;
    d["vaddr"] = p.vaddr;
    d["paddr"] = p.paddr;
    d["filesz"] = p.filesz;
    d["memsz"] = p.memsz;
    d["align"] = p.align;
    headers.append(d);
  }
  py::list segments;
  for (const auto& s : r.segments) {
    py::dict d;
    d["flags"] = py::str(s.flags);
    d["offset"] = s.offset;
    d["size"] = s.size;
    segments.append(d);
  }
  py::list missing;
  for (auto i : r.missing) missing.append(i);
  return py::make_tuple(py::bytes(r.image), header, headers, segments, missing);
}

// Runs an inspection of a bytes-like object with the interpreter free for other threads; the
// buffer export keeps the object's bytes in place meanwhile.
template <class F>
py::tuple inspect(py::handle data, F&& parse) {
  Bytes bytes(data);
  return self_tuple(without_gil([&] { return parse(bytes.view()); }));
}

// Writes one line to sys.stdout or sys.stderr as the script has them at this moment, so that
// its own redirections see it. Characters the stream cannot encode are replaced rather than
// failing, and so are bytes of a dump's texts that are not UTF-8. No stream: nothing written.
void write_line(const char* stream_name, std::string_view line) {
  PyObject* found = PySys_GetObject(stream_name);  // borrowed
  if (!found || found == Py_None) return;
  py::object stream = py::reinterpret_borrow<py::object>(found);
  py::object encoding = py::getattr(stream, "encoding", py::none());
  const py::str codec = py::isinstance<py::str>(encoding) ? py::str(encoding) : py::str("utf-8");
  py::object text = bytes_str(std::string(line) + "\n");
  text = text.attr("encode")(codec, "replace").attr("decode")(codec, "replace");
  stream.attr("write")(text);
  py::object flush = py::getattr(stream, "flush", py::none());
  if (!flush.is_none()) flush();
}

// The command's arguments, without NULs.
std::vector<std::string> argument_list(py::handle args) {
  std::vector<std::string> out = str_items(args, "arguments");
  for (const auto& arg : out)
    if (arg.find('\0') != std::string::npos) throw py::value_error("embedded null character in an argument");
  return out;
}

// The probe's command with the interpreter free for other threads. Its lines go out through
// the script's streams with the interpreter taken back for each; when a stream fails, nothing
// more is written and the stream's error is raised once the command has ended.
int run_command(const std::vector<std::string>& args, const std::filesystem::path& script) {
  std::optional<py::error_already_set> failed;
  auto printer = [&failed](const char* stream_name) {
    return [&failed, stream_name](std::string_view line) {
      py::gil_scoped_acquire locked;
      if (failed) return;
      try {
        write_line(stream_name, line);
      } catch (py::error_already_set& e) {
        failed = std::move(e);
      }
    };
  };
  const int code = without_gil([&] { return prepare::main(args, script, printer("stdout"), printer("stderr")); });
  if (failed) throw std::move(*failed);
  return code;
}

}  // namespace

void init_prepare(py::module_& m) {
  register_translators();
  m.doc() = "Readers of a PS4 game dump: bounded reads, PARAM.SFO, SELF and ELF";
  m.attr("FormatError") = format_error_type();
  m.attr("SFO_LIMIT") = py::int_(prepare::SFO_LIMIT);

  m.def(
      "span",
      [](py::object data, py::object offset, py::object size) {
        Bytes bytes(data);
        auto [o, s] = bounds(offset, size, bytes.view().size());
        auto part = prepare::span(bytes.view(), o, s);
        return py::bytes(part.data(), part.size());
      },
      py::arg("data"), py::arg("offset"), py::arg("size"),
      "The size bytes of data at offset; FormatError 'out of bounds: 0x..+0x.. / 0x..' when they "
      "are not all there.");
  m.def(
      "unpack",
      [](py::str layout, py::object data, py::object offset) {
        Bytes bytes(data);
        const std::string text = str_bytes(layout);
        auto [o, size] = bounds(offset, py::int_(prepare::layout_size(text)), bytes.view().size());
        (void)size;
        const auto fields = prepare::unpack(text, bytes.view(), o);
        py::tuple out(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const auto& f = fields[i];
          if (const auto* text = std::get_if<std::string>(&f)) out[i] = py::bytes(*text);
          else if (const auto* u = std::get_if<std::uint64_t>(&f)) out[i] = py::int_(*u);
          else out[i] = py::int_(std::get<std::int64_t>(f));
        }
        return out;
      },
      py::arg("layout"), py::arg("data"), py::arg("offset"),
      "One little-endian record at offset, as a tuple. The layout is struct's syntax with a "
      "required leading '<' and the codes b B h H i I q Q, Ns and Nx.");
  m.def(
      "sfo", [](py::object data) { return sfo_dict(prepare::sfo(Bytes(data).view())); }, py::arg("data"),
      "The parameters of PARAM.SFO bytes, in index order (str keys; str or int values).");
  m.def(
      "load_sfo", path_function(prepare::load_sfo, sfo_dict), py::arg("path"),
      "The parameters of a PARAM.SFO file (at most SFO_LIMIT bytes read); OSError or FormatError.");
  m.def(
      "read_sfo",
      path_function(prepare::read_sfo,
                    [](const std::optional<prepare::SfoMap>& map) -> py::object {
                      if (!map) return py::none();
                      return sfo_dict(*map);
                    }),
      py::arg("path"), "The parameters of a PARAM.SFO file, or None when it cannot be read or parsed.");
  m.attr("IMAGE_LIMIT") = py::int_(prepare::IMAGE_LIMIT);
  m.def(
      "read_self", path_function(prepare::read_self, [](const std::string& bytes) { return py::bytes(bytes); }),
      py::arg("path"), "The bytes of a SELF or ELF file; FormatError when it is empty, OSError when unreadable.");
  m.def(
      "parse_self_data",
      [](py::object data) { return inspect(data, [](std::string_view v) { return prepare::parse_self_data(v); }); },
      py::arg("data"),
      "Inspects SELF or plain ELF bytes: (image, header, program_headers, segments, missing).");
  m.def(
      "parse_self",
      [](py::object data, py::object name_object) {
        std::optional<std::string> name;
        if (!name_object.is_none()) name = str_bytes(name_object);
        return inspect(data, [&](std::string_view v) {
          return name ? prepare::parse_self(v, std::string_view(*name)) : prepare::parse_self(v);
        });
      },
      py::arg("data"), py::arg("name") = py::none(),
      "parse_self_data; with a name, a failure names the file and asks for a new copy of the game.");
  m.def(
      "parse_plain_elf",
      [](py::object data) { return inspect(data, [](std::string_view v) { return prepare::parse_plain_elf(v); }); },
      py::arg("data"), "Inspects plain ELF bytes: (image, header, program_headers, segments, missing).");

  m.attr("KNOWN_NAMES") = table(prepare::KNOWN_NAMES);
  m.attr("PROBE_STATUS") = str_of(prepare::PROBE_STATUS);
  m.def(
      "nid",
      [](py::str name) {
        const std::string text = str_bytes(name);
        return bytes_str(prepare::nid(text));
      },
      py::arg("name"), "The 11-character NID under which a PS4 module stores the symbol name.");
  m.def(
      "inspect_libc", path_function(prepare::inspect_libc, from_json), py::arg("path"),
      "The libc evidence of a module file as a dict: sha256, init_env_is_ret, and what was found of "
      "_init_env and the ios_base constructor. OSError or FormatError.");
  m.def(
      "prepare",
      [](py::object game_folder, py::object output_folder) {
        auto game = to_path(game_folder);
        auto out = to_path(output_folder);
        const auto result = without_gil([&] { return prepare::prepare(game, out); });
        for (const auto& line : result.lines) write_line("stdout", line);
      },
      py::arg("game_folder"), py::arg("output_folder"),
      "Probes a game folder: writes boot.bin, eboot.elf, entry.bin and analysis.json into the "
      "output folder (made with its parents) and prints five lines to sys.stdout. OSError or "
      "FormatError; a failed run leaves none of the four files, not even the previous run's.");
  m.def(
      "write_report",
      [](py::object path, py::object report) {
        auto p = to_path(path);
        auto json = to_json(report);
        without_gil([&] { prepare::write_report(p, json); });
      },
      py::arg("path"), py::arg("report"),
      "Writes a report as UTF-8 JSON: keys in their order, indented by two spaces, non-ASCII as it "
      "is, a line break at the end.");
  m.def(
      "main",
      [](py::object argv) {
        py::object sys_argv = py::reinterpret_borrow<py::object>(PySys_GetObject("argv"));
        py::object script = py::str("");
        if (sys_argv && py::isinstance<py::list>(sys_argv) && py::len(sys_argv) > 0)
          script = sys_argv[py::int_(0)];
        if (argv.is_none()) {
          if (!sys_argv || !py::isinstance<py::list>(sys_argv)) throw py::type_error("sys.argv is not a list");
          argv = sys_argv[py::slice(1, std::nullopt, std::nullopt)];
        }
        return run_command(argument_list(argv), to_path(script));
      },
      py::arg("argv") = py::none(),
      "The probe's command: `<game folder> [--out <folder>]`, by default sys.argv[1:]; the output "
      "folder defaults to `out` in the parent of the folder that holds the script sys.argv[0]. "
      "Prints the five lines and returns 0; \"prepare failed: MESSAGE\" on sys.stderr and 1 on a "
      "failure; usage and 2 for a bad command line.");
}

}  // namespace trvs::python
