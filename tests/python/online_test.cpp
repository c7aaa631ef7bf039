/*
 * Checks the room service that C++ gets from a port folder's multiplayer/tvr_online.py, which runs
 * in an embedded Python interpreter. A Port writes a module source into a temporary folder,
 * online_module_at() turns that folder into a RoomService, and open() on it gives the Room that
 * hosts, joins and closes. Real rooms on loopback come from the fixture module, odd answers and
 * chosen failures from SHAPES_MODULE, and import errors from one-line sources. Python exceptions
 * arrive as RoomError with a kind and a message, which EXPECT_ROOM_ERROR compares. The interpreter
 * belongs to the whole process, so it outlives each test's folder.
 */
#include "python/online.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/identity.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"

namespace trvs {
namespace {

namespace fs = std::filesystem;
namespace py = pybind11;
using python::online_module_at;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Kind = RoomError::Kind;

// Lets a failed check print a word instead of a number. EXPECT_EQ on two const char* compares the
// pointers, so both sides must come from this function, where one kind leads to one literal. The
// "?" is for a value outside the enum.
const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::system: return "system";
    case Kind::value: return "value";
    case Kind::process: return "process";
    case Kind::other: return "other";
  }
  return "?";
}

// A port folder whose multiplayer/tvr_online.py has the given source.
struct Port {
  // The folder belongs to the Port, so the Port has to stay in scope as long as its service still
  // reads the module or opens rooms below it.
  TempDir dir;
  explicit Port(std::string_view source) {
    write_bytes(dir / "multiplayer" / "tvr_online.py", source);
  }
  std::shared_ptr<RoomService> service() const { return online_module_at(dir.path()); }
};

Port standin_port() {
  // The fixture is read from the source tree when the test runs and copied, so a test may change
  // its own folder freely.
  return Port(read_bytes(fs::path(TRVS_SOURCE_DIR) / "tests/fixtures/multiplayer/tvr_online.py"));
}

// The RoomError that `work` throws; a failure of the test when it throws none.
RoomError room_error(const std::function<void()>& work) {
  try {
    work();
  } catch (const RoomError& e) {
    // Other exceptions are not caught here; they reach gtest and fail the test under their own
    // message.
    return e;
  }
  ADD_FAILURE() << "no RoomError";
  // ADD_FAILURE does not leave the function, so something must still be returned.
  return RoomError(Kind::other, "(none)");
}

// A macro, so that a failure is reported at the line of the test that used it. The message may be
// a plain string, which must match in full, or a matcher. A comma in `work` has to lie within
// parentheses, because braces do not keep the preprocessor from splitting the argument there.
#define EXPECT_ROOM_ERROR(work, want_kind, want_message)                \
  do {                                                                  \
    RoomError e_ = room_error([&] { work; });                           \
    EXPECT_EQ(kind_name(e_.kind), kind_name(want_kind)) << e_.what();   \
    EXPECT_THAT(std::string(e_.what()), want_message);                  \
  } while (0)

// Runs `work` on a thread of its own and gives the message of the RoomError it threw, or "".
std::string on_thread(const std::function<void()>& work) {
  std::string error;
  // The thread is joined before the function returns, so `work` may capture the caller's variables
  // by reference. It may throw nothing but RoomError: another exception would leave the thread's
  // function and end the whole program.
  std::thread([&] {
    try {
      work();
    } catch (const RoomError& e) {
      error = e.what();
    }
  }).join();
  return error;
}

// A module whose answers the tests choose: odd shapes, every kind of failure, and a host() that
// only returns once another thread got a network() call through.
constexpr std::string_view SHAPES_MODULE = R"PY(
import pathlib, subprocess, threading

gate = threading.Event()

ERRORS = {
    "os": OSError("disk full"),
    "notfound": FileNotFoundError(2, "No such file"),
    "child": ChildProcessError("radmin died"),
    "called": subprocess.CalledProcessError(3, "netsh"),
    "timeout": subprocess.TimeoutExpired("netsh", 5),
    "value": ValueError("bad code"),
    "empty": RuntimeError(),
    "key": KeyError("k"),
}

def network():
    print("asked for the network")
    gate.set()
    return {"kind": "tailscale", "ip": "100.64.0.1"}

class Online:
    def __init__(self, folder):
        self.folder = folder
        if folder.endswith("faulty"):
            self.__class__ = Faulty

    def host(self, nickname):
        if nickname in ERRORS:
            raise ERRORS[nickname]
        if nickname == "waits":
            gate.clear()
            if not gate.wait(10):
                raise TimeoutError("no other call got through while hosting")
        self.room = {"code": "AB12", "host": True, "nickname": nickname, "slot": 2 ** 70,
                     "archive": pathlib.PurePosixPath("/rooms/Host-connection.zip"),
                     "guests": ("Bob", None)}

    def join(self, connection, code, nickname):
        self.room = None
        self.joined = (connection, code, nickname)

    def alive(self):
        return getattr(self, "room", None) is not None

    def close(self):
        self.room = None

    def game_env(self, folder):
        if folder == "broken":
            return ["not", "a", "map"]
        return {"TRVS_PRIVATE_HTTP": "http://10.0.0.2:8080", "PORT": 8080,
                "SAVES": pathlib.PurePosixPath(folder), 7: None}

class Faulty(Online):
    @property
    def room(self):
        raise OSError("room state unreadable")
)PY";

TEST(OnlineModule, NothingWithoutTheModuleFile) {
  TempDir bare;
  EXPECT_EQ(online_module_at(bare.path()), nullptr);
  TempDir empty_folder;
  fs::create_directories(empty_folder / "multiplayer");
  EXPECT_EQ(online_module_at(empty_folder.path()), nullptr);
  TempDir folder_named_like_it;
  // create_directories makes a folder out of the last part too, so something named tvr_online.py
  // exists but is not a file. A test for mere existence would take it for the module.
  fs::create_directories(folder_named_like_it / "multiplayer" / "tvr_online.py");
  EXPECT_EQ(online_module_at(folder_named_like_it.path()), nullptr);
}

TEST(OnlineModule, LoadsOnceInTheEmbeddedInterpreter) {
  Port port = standin_port();
  auto service = port.service();
  ASSERT_NE(service, nullptr);
  // Asking again for the same folder must give the same object, not a second service with the
  // module loaded anew.
  EXPECT_EQ(port.service(), service);
  EXPECT_EQ(service->problem(), "") << "loaded at the first call that needs the module";
  std::shared_ptr<RoomService> from_thread;
  EXPECT_EQ(on_thread([&] { from_thread = port.service(); }), "");
  EXPECT_EQ(from_thread, service);

  // The GIL is free for any thread once the interpreter is up.
  EXPECT_EQ(PyGILState_Check(), 0);
  // Each use of a Python object from here on needs the lock, which is held until the test ends.
  py::gil_scoped_acquire gil;
  py::module_ sys = py::module_::import("sys");
  // Isolated mode keeps the user's PYTHON* variables and own site folder out of the interpreter.
  EXPECT_EQ(sys.attr("flags").attr("isolated").cast<int>(), 1);
  EXPECT_EQ(sys.attr("flags").attr("utf8_mode").cast<int>(), 1);
  EXPECT_EQ(sys.attr("argv").cast<std::vector<std::string>>(),
            std::vector<std::string>{path_text(executable())});
  auto path = sys.attr("path").cast<std::vector<std::string>>();
  const std::string multiplayer = path_text(port.dir / "multiplayer");
  // Being first, the port's folder wins over other modules of the same name. The count below must
  // stay at one although the service was asked for three times.
  EXPECT_EQ(path.at(0), multiplayer);
  EXPECT_EQ(std::count(path.begin(), path.end(), multiplayer), 1);
  const std::string scripts = path_text(startup().PORT_DIR / "scripts");
  EXPECT_NE(std::find(path.begin(), path.end(), scripts), path.end());
  // Ctrl+C still ends the process; a room peer that went away is an error, not the end of it.
  py::module_ signal = py::module_::import("signal");
  EXPECT_TRUE(signal.attr("getsignal")(signal.attr("SIGINT")).equal(signal.attr("SIG_DFL")));
  // Windows has no SIGPIPE, so the name is looked up before it is used.
  if (py::hasattr(signal, "SIGPIPE")) {
    EXPECT_TRUE(signal.attr("getsignal")(signal.attr("SIGPIPE")).equal(signal.attr("SIG_IGN")));
  }
}

TEST(OnlineModule, ImportFailuresCarryTheirKindAndFirstLineAndAreTriedAgain) {
  struct Case {
    std::string_view source;
    Kind kind;
    std::string message;  // what the window shows
  };
  // The expected text is "tvr_online: ", the exception's type, then ": " and its first line.
  // ValueError() has no text and gives the type alone, and "first line\nsecond line" stops before
  // the break. SyntaxError is compared up to its colon because its wording belongs to Python.
  const Case cases[] = {
      {"def broken(:\n", Kind::other, "tvr_online: SyntaxError: "},
      {"raise OSError('no network adapter')\n", Kind::system, "tvr_online: OSError: no network adapter"},
      {"raise ValueError()\n", Kind::value, "tvr_online: ValueError"},
      {"import subprocess\nraise subprocess.CalledProcessError(3, 'netsh')\n", Kind::process,
       "tvr_online: CalledProcessError: Command 'netsh' returned non-zero exit status 3."},
      {"raise ChildProcessError('radmin died')\n", Kind::process, "tvr_online: ChildProcessError: radmin died"},
      {"import no_such_helper_module\n", Kind::other,
       "tvr_online: ModuleNotFoundError: No module named 'no_such_helper_module'"},
      {"raise RuntimeError('first line\\nsecond line')\n", Kind::other, "tvr_online: RuntimeError: first line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    Port port(c.source);
    auto service = port.service();
    ASSERT_NE(service, nullptr) << "a module that does not load is still the port's room service";
    ::testing::internal::CaptureStderr();
    // The failure must come out of each way in: network(), open() and problem(). None of them may
    // go on with a half-loaded module after the first has reported the error.
    EXPECT_ROOM_ERROR(service->network(), c.kind, StartsWith(c.message));
    EXPECT_ROOM_ERROR(service->open(port.dir / "online"), c.kind, StartsWith(c.message));
    EXPECT_THAT(service->problem(), StartsWith(c.message));
    EXPECT_THAT(service->problem(), Not(HasSubstr("\n"))) << "one line for the window";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Traceback (most recent call last)")) << "the whole error on standard error";
    EXPECT_THAT(err, HasSubstr("tvr_online.py")) << err;
    // Fixed meanwhile: the next call loads it, without a new service.
    write_bytes(port.dir / "multiplayer" / "tvr_online.py",
                "def network():\n    return {'kind': 'radmin', 'ip': '26.0.0.1'}\n");
    // problem() itself makes the new attempt here, so an old failure must not be kept as the final
    // answer.
    EXPECT_EQ(service->problem(), "");
    EXPECT_EQ(service->network(), (Settings{{"kind", "radmin"}, {"ip", "26.0.0.1"}}));
    // The port's service survives the repair, so a holder of the old pointer works with the new
    // module as well.
    EXPECT_EQ(port.service(), service);
  }
}

TEST(OnlineModule, ReportsTheNetwork) {
  Port port = standin_port();
  EXPECT_EQ(port.service()->network(), (Settings{{"kind", "lan"}, {"ip", "127.0.0.1"}}));
}

TEST(OnlineRoom, HostAndGuestShareARoomOnLoopback) {
  Port port = standin_port();
  auto service = port.service();
  ASSERT_NE(service, nullptr);
  std::unique_ptr<Room> host, guest;
  // The room is opened and hosted on a thread that has ended by the time the next line uses it. A
  // room must therefore not be tied to the thread that made it.
  ASSERT_EQ(on_thread([&] {
              host = service->open(port.dir / "host" / "online");
              host->host("Alice");
            }),
            "");
  ASSERT_TRUE(host->alive());
  Settings hosted = host->room();
  ASSERT_TRUE(hosted["code"].is_string());
  const std::string code = hosted["code"];
  const std::string archive = hosted["archive"];
  EXPECT_TRUE(fs::is_regular_file(archive));
  // The code and the archive's path differ from run to run, so they are taken from the answer
  // itself. Comparing the whole object still catches a missing, extra or wrong entry.
  EXPECT_EQ(hosted, (Settings{{"code", code}, {"host", true}, {"nickname", "Alice"}, {"slot", 0},
                              {"archive", archive}}));

  ASSERT_EQ(on_thread([&] {
              guest = service->open(port.dir / "guest" / "online");
              guest->join(archive, code, "Bob_2");
            }),
            "");
  ASSERT_TRUE(guest->alive());
  // The guest sees the same code but takes slot 1, and its archive is empty, since only the host
  // has a connection file to hand out.
  EXPECT_EQ(guest->room(), (Settings{{"code", code}, {"host", false}, {"nickname", "Bob_2"},
                                     {"slot", 1}, {"archive", ""}}));

  const fs::path ps4 = port.dir / "user" / "ps4";
  Environment host_env = host->game_env(ps4), guest_env = guest->game_env(ps4);
  // The port number is not known beforehand, so only the start is compared. Equality of both maps
  // then shows that host and guest are sent to the same server.
  EXPECT_THAT(host_env["TRVS_PRIVATE_HTTP"], StartsWith("http://127.0.0.1:"));
  EXPECT_EQ(host_env, guest_env);
  EXPECT_EQ(host_env, (Environment{{"TRVS_PRIVATE_HTTP", host_env["TRVS_PRIVATE_HTTP"]},
                                   {"TRVS_ROOM_CODE", code},
                                   {"TRVS_ROOM_SAVES", path_text(ps4)}}));

  // Leaving twice is harmless; without a room there is no game environment.
  for (Room* room : {guest.get(), host.get()}) {
    // The guest comes first, so it leaves while the host's room is still open.
    room->close();
    room->close();
    EXPECT_FALSE(room->alive());
    EXPECT_EQ(room->room(), Settings::object());
    EXPECT_ROOM_ERROR(room->game_env(ps4), Kind::value, "no room is open");
  }
  // The room object serves a later host.
  host->host("Alice");
  EXPECT_TRUE(host->alive());
  // A later room gets a fresh code, so the one handed out for the closed room does not carry over.
  EXPECT_NE(host->room()["code"], code);
  host->close();
}

TEST(OnlineRoom, JoinFailuresKeepTheModulesKindAndMessage) {
  Port port = standin_port();
  auto service = port.service();
  auto host = service->open(port.dir / "host");
  host->host("Alice");
  const std::string archive = host->room()["archive"];

  // A connection file for a room that has closed since.
  auto gone = service->open(port.dir / "gone");
  gone->host("Carol");
  const fs::path stale = port.dir / "stale.zip";
  // Copied while the room is open, so the test does not depend on the archive being there after
  // close().
  fs::copy_file(std::string(gone->room()["archive"]), stale);
  gone->close();
  write_bytes(port.dir / "not-a-zip.zip", "hello");

  struct Case {
    std::string what;
    fs::path connection;
    std::string code, nickname;
    Kind kind;
    ::testing::Matcher<std::string> message;
  };
  // A plain string in the last column must equal the message; HasSubstr is used where part of the
  // wording comes from the system. The closed room is tried with the open room's code and must
  // fail on the connection itself.
  const Case cases[] = {
      {"wrong code", archive, "WRONG1", "Bob", Kind::value, "The room code is wrong."},
      {"missing file", port.dir / "missing.zip", host->room()["code"], "Bob", Kind::system,
       HasSubstr("No such file")},
      {"closed room", stale, host->room()["code"], "Bob", Kind::system, HasSubstr("refused")},
      {"not a connection file", port.dir / "not-a-zip.zip", "X", "Bob", Kind::value,
       HasSubstr("not a host connection file")},
      {"short nickname", archive, host->room()["code"], "Bo", Kind::value,
       "The nickname must have 3 to 16 letters, digits, _ or -."},
      {"nickname with a blank", archive, host->room()["code"], "Bob B", Kind::value,
       HasSubstr("3 to 16 letters")},
  };
  // One guest goes through all the cases, so a failed join must leave nothing behind that changes
  // the next attempt.
  auto guest = service->open(port.dir / "guest");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ROOM_ERROR(guest->join(c.connection, c.code, c.nickname), c.kind, c.message);
    EXPECT_FALSE(guest->alive());
    EXPECT_EQ(guest->room(), Settings::object());
  }
  // Six failed attempts must not have disturbed the room they were aimed at.
  EXPECT_TRUE(host->alive());
  host->close();
}

TEST(OnlineRoom, CallsFromManyThreadsAtOnce) {
  Port port = standin_port();
  auto service = port.service();
  auto host = service->open(port.dir / "host");
  host->host("Alice");
  // Taken once and only read by the threads. The room's answer must stay equal to it while guests
  // come and go.
  const Settings hosted = host->room();
  const fs::path ps4 = port.dir / "ps4";

  // The threads count their failures here and the test thread checks the sum. Exceptions are
  // counted too, because one that left a thread would end the program.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Six threads with 30 rounds of four calls each make up to 720 calls; a round stops at its first
  // wrong answer.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        try {
          bool ok = service->network()["kind"] == "lan" && host->alive() &&
                    host->room() == hosted &&
                    host->game_env(ps4).at("TRVS_ROOM_CODE") == hosted["code"];
          if (!ok) ++failures;
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  // Guests come and go, each on a thread of its own, while the others ask.
  for (int t = 0; t < 3; ++t) {
    // t is copied because the loop changes it while the thread runs. The rest may be captured by
    // reference, as the threads are joined before those variables go.
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < 3; ++i) {
          // Each thread keeps to a folder of its own, guest0 to guest2, and uses it for three
          // joins in a row.
          auto guest = service->open(port.dir / ("guest" + std::to_string(t)));
          guest->join(std::string(hosted["archive"]), hosted["code"], "guest" + std::to_string(t));
          if (!guest->alive() || guest->room()["code"] != hosted["code"]) ++failures;
          guest->close();
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  // All threads must have ended before the count is read and the host is closed, or a late call
  // would meet a closed room.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  host->close();
}

TEST(OnlineRoom, HostingLeavesTheOtherCallsFree) {
  Port port(SHAPES_MODULE);
  auto service = port.service();
  auto room = service->open(port.dir / "online");
  std::atomic<bool> hosted{false};
  // host("waits") clears the module's gate and waits for network() to set it. If the service let
  // one call in at a time, network() would be stuck behind host() and the module would raise its
  // TimeoutError. The calls are repeated because one made before the gate is cleared does not
  // count.
  std::thread asker([&] {
    // host() returns once one of these got through; it gives up by itself after ten seconds.
    while (!hosted) {
      service->network();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The error is kept as text instead of thrown here, so the next two lines are reached in any
  // case and the asker is stopped and joined.
  std::string error = on_thread([&] { room->host("waits"); });
  // Must come before the join, since the asker loops until it sees this flag.
  hosted = true;
  asker.join();
  EXPECT_EQ(error, "");
  EXPECT_TRUE(room->alive());
}

TEST(OnlineRoom, CallFailuresCarryTheirKind) {
  Port port(SHAPES_MODULE);
  auto room = port.service()->open(port.dir / "online");
  struct Case {
    std::string nickname;
    Kind kind;
    std::string message;
  };
  // The nickname picks the exception that the module's host() raises. Unlike import errors, these
  // messages have no prefix and no type, so the player reads the bare text. RuntimeError() has
  // none and falls back to its type, and Python itself puts the quotes around the key of a
  // KeyError.
  const Case cases[] = {
      {"os", Kind::system, "disk full"},
      {"notfound", Kind::system, "[Errno 2] No such file"},
      {"child", Kind::process, "radmin died"},
      {"called", Kind::process, "Command 'netsh' returned non-zero exit status 3."},
      {"timeout", Kind::process, "Command 'netsh' timed out after 5 seconds"},
      {"value", Kind::value, "bad code"},
      {"empty", Kind::other, "RuntimeError"},
      {"key", Kind::other, "'k'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nickname);
    EXPECT_ROOM_ERROR(room->host(c.nickname), c.kind, c.message);
  }
}

TEST(OnlineRoom, OddShapesOfTheModulesAnswers) {
  Port port(SHAPES_MODULE);
  auto service = port.service();
  testing::internal::CaptureStdout();
  Settings network = service->network();
  // What the module prints must have reached the process's own output when the call returns, not
  // wait in Python's buffer.
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("asked for the network\n"));
  EXPECT_EQ(network, (Settings{{"kind", "tailscale"}, {"ip", "100.64.0.1"}}));

  auto room = service->open(port.dir / "online");
  EXPECT_EQ(room->room(), Settings::object()) << "no room attribute yet";
  room->host("Alice");
  // 2 ** 70 is 1180591620717411303424, too large for 64 bits, so it arrives as text rather than
  // cut or rounded. The path also becomes text, the tuple a list, and None inside it null.
  EXPECT_EQ(room->room(), (Settings{{"code", "AB12"}, {"host", true}, {"nickname", "Alice"},
                                    {"slot", "1180591620717411303424"},
                                    {"archive", "/rooms/Host-connection.zip"},
                                    {"guests", {"Bob", nullptr}}}));
  // An environment holds only text, so keys and values are turned into what Python's str() gives:
  // 8080 becomes "8080", the key 7 becomes "7" and None becomes "None", not null as in a room.
  EXPECT_EQ(room->game_env("/saves"), (Environment{{"TRVS_PRIVATE_HTTP", "http://10.0.0.2:8080"},
                                                   {"PORT", "8080"},
                                                   {"SAVES", "/saves"},
                                                   {"7", "None"}}));
  // For this folder name the module answers with a list, which has to be refused rather than read
  // as an empty environment.
  EXPECT_ROOM_ERROR(room->game_env("broken"), Kind::other, HasSubstr("not a map"));
  room->join("/tmp/Host-connection.zip", "AB12", "Bob");
  EXPECT_EQ(room->room(), Settings::object()) << "room = None";
  EXPECT_FALSE(room->alive());

  // A room that cannot be read is a failure, not an empty room.
  auto faulty = service->open(port.dir / "faulty");
  // A folder ending in "faulty" makes the module give the object a class whose room attribute
  // raises OSError. Only a missing attribute or None may be read as "no room".
  EXPECT_ROOM_ERROR(faulty->room(), Kind::system, "room state unreadable");
}

}  // namespace
}  // namespace trvs
