#include "python/interpreter.hpp"

#include <Python.h>

#include <cstdio>
#include <filesystem>

#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "python/modules.hpp"
#include "support/files.hpp"

namespace trvs::python {

namespace {

namespace fs = std::filesystem;

// False, with the step's failure kept in `error`, when a start-up step failed.
bool starts(PyStatus status, const char* step, std::string& error) {
  if (!PyStatus_Exception(status)) return true;
  error = std::string(step) + ": " + (status.err_msg ? status.err_msg : "unknown error");
  return false;
}

// Runs Python source in a namespace of its own; false when it raised (the error is left set).
bool exec(const char* code) {
  PyObject* globals = PyDict_New();
  if (!globals) return false;
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyRun_String(code, Py_file_input, globals, globals);
  Py_XDECREF(result);
  Py_DECREF(globals);
  return result != nullptr;
}

PyObject* str_of(const fs::path& path) {
  std::string text = path_text(path);
  return PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The exit code of a pending SystemExit, which is cleared; its text, when it carries one, goes
// to standard error as the interpreter itself would print it.
int system_exit_code() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  int code = 1;
  PyObject* arg = value ? PyObject_GetAttrString(value, "code") : nullptr;
  if (!arg) PyErr_Clear();
  if (!arg || arg == Py_None) {
    code = 0;
  } else if (PyLong_Check(arg)) {
    int overflow = 0;
    long n = PyLong_AsLongAndOverflow(arg, &overflow);
    code = overflow ? 1 : static_cast<int>(n);
  } else {
    PyObject* sys_stderr = PySys_GetObject("stderr");
    if (sys_stderr && sys_stderr != Py_None) {
      PyFile_WriteObject(arg, sys_stderr, Py_PRINT_RAW);
      PyFile_WriteString("\n", sys_stderr);
    } else {
      PyObject_Print(arg, stderr, Py_PRINT_RAW);
      std::fputc('\n', stderr);
    }
    PyErr_Clear();
    code = 1;
  }
  Py_XDECREF(arg);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return code;
}

// The code after a failed step: an exit request's own code, else the traceback and 1.
int failure_code() {
  if (PyErr_ExceptionMatches(PyExc_SystemExit)) return system_exit_code();
  PyErr_Print();
  return 1;
}

// The script's bytes compiled as the interpreter compiles a file: a coding declaration is
// honoured. The compiler is called directly: the compile() built-in would first build the
// classes of the ast module (to see whether it was given a tree), a third of an empty script's
// start. Bytes with a NUL inside, which a C string cannot carry, go to compile(), which refuses
// them with the interpreter's own error.
PyObject* compile_file(const std::string& source, PyObject* file) {
  if (source.find('\0') == std::string::npos) {
    PyCompilerFlags flags = _PyCompilerFlags_INIT;
    flags.cf_flags = PyCF_SOURCE_IS_UTF8;
    return Py_CompileStringObject(source.c_str(), file, Py_file_input, &flags, -1);
  }
  PyObject* compile = PyDict_GetItemString(PyEval_GetBuiltins(), "compile");  // borrowed
  PyObject* bytes = PyBytes_FromStringAndSize(source.data(), static_cast<Py_ssize_t>(source.size()));
  PyObject* code = bytes ? PyObject_CallFunction(compile, "OOsii", bytes, file, "exec", 0, 1) : nullptr;
  Py_XDECREF(bytes);
  return code;
}

// Runs the file as the module __main__.
int run_main(const fs::path& script, const fs::path& absolute) {
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* globals = PyModule_GetDict(main);
  PyObject* file = str_of(absolute);
  if (!file || PyDict_SetItemString(globals, "__file__", file) != 0 ||
      PyDict_SetItemString(globals, "__cached__", Py_None) != 0) {
    Py_XDECREF(file);
    return failure_code();
  }
  auto source = read_file(script);
  if (!source) {
    Py_DECREF(file);
    std::fprintf(stderr, "Tarvos Rift: cannot open the script %s\n", path_text(script).c_str());
    return 2;
  }
  PyObject* code = compile_file(*source, file);
  Py_DECREF(file);
  if (!code) return failure_code();
  PyObject* result = PyEval_EvalCode(code, globals, globals);
  Py_DECREF(code);
  if (!result) return failure_code();
  Py_DECREF(result);
  return 0;
}

}  // namespace

std::string start_interpreter(const std::vector<std::string>& argv) {
  register_modules();
  std::string error;
  PyPreConfig pre;
  PyPreConfig_InitIsolatedConfig(&pre);
  pre.utf8_mode = 1;
  if (!starts(Py_PreInitialize(&pre), "pre-initialization", error)) return error;

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.install_signal_handlers = 1;
  std::vector<char*> raw;
  raw.reserve(argv.size());
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  std::string program = path_text(executable());
  bool ok = starts(PyConfig_SetBytesArgv(&config, static_cast<Py_ssize_t>(raw.size()), raw.data()),
                   "arguments", error) &&
            starts(PyConfig_SetBytesString(&config, &config.program_name, program.c_str()),
                   "program name", error) &&
            starts(Py_InitializeFromConfig(&config), "initialization", error);
  PyConfig_Clear(&config);
  if (!ok) return error;

  // Each line reaches a log file at once, and whole: a character UTF-8 cannot carry (the
  // surrogate escape of a file name that is not UTF-8) is written escaped, so no line, exit text
  // or traceback is lost. A stream that cannot be switched stays as it is.
  exec(
      "import sys\n"
      "for _s in (sys.stdout, sys.stderr):\n"
      "    try:\n"
      "        _s.reconfigure(encoding='utf-8', errors='backslashreplace', line_buffering=True)\n"
      "    except Exception:\n"
      "        pass\n");
  PyErr_Clear();
  if (!put_first_on_path(startup().PORT_DIR / "scripts")) {
    error = "the module search path cannot be set";
    PyErr_Print();
  }
  return error;
}

bool put_first_on_path(const fs::path& folder) {
  PyObject* path = PySys_GetObject("path");  // borrowed
  PyObject* item = str_of(folder);
  bool ok = path && item && PyList_Insert(path, 0, item) == 0;
  Py_XDECREF(item);
  return ok;
}

int run_role(const std::vector<std::string>& args) {
  platform::attach_stdio();
  const fs::path port_dir = startup().PORT_DIR;
  fs::path script;
  std::vector<std::string> argv;
  const bool run = args.at(0) == "--run";
  if (run) {
    script = port_dir / "run.py";
    argv.push_back(path_text(script));
    argv.insert(argv.end(), args.begin() + 1, args.end());
  } else {
    if (args.size() < 2) {
      std::fprintf(stderr, "Tarvos Rift: --script needs the path of a script to run\n");
      return 2;
    }
    script = text_path(args[1]);
    argv.assign(args.begin() + 1, args.end());
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(script, ec).lexically_normal();
  if (ec) absolute = script;

  if (std::string error = start_interpreter(argv); !error.empty()) {
    std::fprintf(stderr, "Tarvos Rift: the script interpreter could not start: %s\n", error.c_str());
    // Started but without its search path: end it as any other run.
    if (Py_IsInitialized()) Py_FinalizeEx();
    return 1;
  }

  int code;
  bool ok = true;
  if (!run) {
    fs::path folder = fs::weakly_canonical(absolute, ec).parent_path();
    if (ec) folder = absolute.parent_path();
    ok = put_first_on_path(folder);
  }
  code = ok ? run_main(script, absolute) : failure_code();
  if (Py_FinalizeEx() < 0 && code == 0) code = 120;
  return code;
}

}  // namespace trvs::python
