// The whole self-update as the windows run it, inside the installed launcher: the feed and the
// zip come from a server on this machine, the hand-over script copies the release over the port
// folder after the launcher has ended and starts the (stand-in) launcher of the new release.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/hand_over.hpp"
#include "e2e/port.hpp"
#include "fixtures/http_server.hpp"

namespace trvs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The release zip, made by Python's zipfile as a release build would; prints its SHA-256. With
// "windows" as made on Windows, where a zip carries no Unix modes.
constexpr const char* MAKE_ZIP = R"(
import hashlib, sys, zipfile
def add(z, name, data, mode=0o644):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    if sys.argv[2:] == ["windows"]:
        info.create_system = 0
        info.external_attr = 0x20
    else:
        info.external_attr = (0o100000 | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, data)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    add(z, "TarvosRift/Tarvos Rift", "#!/bin/sh\npwd > restarted.txt\n", 0o755)
    add(z, "TarvosRift/notes.txt", "new notes\n")
    add(z, "TarvosRift/launcher/added.txt", "added\n")
    add(z, "TarvosRift/user/settings.ini", "from the release\n")
print(hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest(), end="")
)";

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override { serve_release(""); }
  void serve_release(const std::string& made_on) {
    write_bytes(port.user() / "settings.ini", "fov=95\n");
    write_bytes(port.user() / "ps4/savedata/slot0.sav", "progress");
    write_bytes(port / "notes.txt", "old notes\n");
    write_bytes(port / "kept_from_before.txt", "old\n");

    const fs::path zip = work_dir / "TarvosRift-v9.0.0-linux.zip";
    auto made = run_program({"/usr/bin/python3", "-c", MAKE_ZIP, zip.string(), made_on}, work_dir.path());
    ASSERT_EQ(made.code, 0) << made.err;
    nlohmann::json feed = nlohmann::json::array(
        {{{"tag_name", "v9.0.0"},
          {"draft", false},
          {"html_url", server.url("/tag/v9.0.0")},
          {"body", "Everything is new."},
          {"assets", {{{"name", "TarvosRift-v9.0.0-linux.zip"},
                       {"browser_download_url", server.url("/download/TarvosRift-v9.0.0-linux.zip")},
                       {"size", fs::file_size(zip)},
                       {"digest", "sha256:" + made.out}}}}}});
    server.serve("/releases", {.body = feed.dump()});
    server.serve("/download/TarvosRift-v9.0.0-linux.zip", {.file = zip});
  }

  Finished install() const { return port.script(INSTALL_UPDATE, {"9.0.0"}, {{"TRVS_RELEASES_API", server.url("/releases")}}); }
  fs::path update() const { return port.user() / "update"; }
  bool handed_over() const {
    return fs::exists(port / "restarted.txt") && !fs::exists(update() / "new") &&
           !fs::exists(update() / "TarvosRift-v9.0.0-linux.zip");
  }

  Port port;
  TempDir work_dir;
  HttpServer server;
};

TEST_F(SelfUpdate, ReplacesTheLauncherKeepsTheUserFolderAndStartsTheNewRelease) {
  auto r = install();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "handed over\n") << r.err;
  ASSERT_TRUE(within(20s, [&] { return handed_over(); }));

  EXPECT_EQ(read_bytes(port / "restarted.txt"), port.dir().string() + "\n");  // from the port folder
  EXPECT_EQ(read_bytes(port.exe()), "#!/bin/sh\npwd > restarted.txt\n");
  EXPECT_EQ(read_bytes(port / "notes.txt"), "new notes\n");
  EXPECT_EQ(read_bytes(port / "launcher/added.txt"), "added\n");
  EXPECT_EQ(read_bytes(port / "kept_from_before.txt"), "old\n");
  EXPECT_EQ(read_bytes(port.user() / "settings.ini"), "fov=95\n");
  EXPECT_EQ(read_bytes(port.user() / "ps4/savedata/slot0.sav"), "progress");
  EXPECT_FALSE(fs::exists(update() / "apply_update_failed.txt"));
  EXPECT_TRUE(fs::exists(update() / "apply_update.log"));
  EXPECT_FALSE(fs::exists(update() / "TarvosRift-v9.0.0-linux.part"));
}

TEST_F(SelfUpdate, AReleaseZipMadeOnWindowsStartsAfterTheHandOver) {
  serve_release("windows");
  auto r = install();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_TRUE(within(20s, [&] { return handed_over(); }));
  EXPECT_EQ(read_bytes(port / "restarted.txt"), port.dir().string() + "\n");
  EXPECT_FALSE(fs::exists(update() / "apply_update_failed.txt"));
}

TEST_F(SelfUpdate, AFailedCopyLeavesTheMarkerThatTheNextStartReports) {
  // A folder where the release has a file: not even root can copy over it.
  fs::remove(port / "notes.txt");
  write_bytes(port / "notes.txt/in_the_way.txt", "x");
  write_bytes(update() / "apply_update_failed.txt", "Update failed, see an earlier log\n");

  auto r = install();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_TRUE(within(20s, [&] { return handed_over(); }));
  EXPECT_EQ(read_bytes(update() / "apply_update_failed.txt"),
            "Update failed, see " + (update() / "apply_update.log").string() + "\nnot copied: notes.txt\n");
  EXPECT_EQ(read_bytes(port / "notes.txt/in_the_way.txt"), "x");
  EXPECT_EQ(read_bytes(port.user() / "settings.ini"), "fov=95\n");

  // The port's own launcher is the stand-in now: ask another launcher about this work folder.
  Port other;
  auto asked = other.script("import sys, trvs_update as u\nprint(u.failed_update(sys.argv[1]))\n",
                            {update().string()});
  EXPECT_EQ(asked.out, "True\n") << asked.err;
}

// Each download module imported alone in a fresh launcher: a network failure is an OSError
// whichever it is, only the release feed's refusal speaks of its rate limit, and a download that
// stops coming ends with the time-out.
TEST(UpdateModulesAlone, NetworkFailuresAreOSErrors) {
  HttpServer server;
  const std::string limited = R"({"message": "API rate limit exceeded for 127.0.0.1."})";
  server.serve("/releases", {.status = 403, .body = limited});
  server.serve("/fsr4/LICENSE-FSR4-v07.txt", {.status = 403, .body = limited});
  server.serve("/zip", {.status = 429, .body = limited});
  server.serve("/stalled.zip", {.body = std::string(100000, 'z'), .stall_after = 1000});
  struct Case {
    const char* what;
    std::string code;  // a call that must fail
    std::string message;
  };
  auto with_base = [&](const std::string& base) {
    return "import os, tempfile, trvs_fsr4 as f\nos.environ['TRVS_FSR4_BASE'] = '" + base +
           "'\ncall = lambda: f.download(tempfile.mkdtemp())\n";
  };
  const std::string update = "import tempfile, trvs_update as u\n";
  const std::string record = "{'url': '" + server.url("/stalled.zip") + "', 'name': 'TarvosRift-v9.0-linux.zip', 'size': 100000}";
  const std::vector<Case> cases = {
      {"FSR 4 files, nothing listens", with_base("http://127.0.0.1:1/"), "Failed to connect"},
      {"FSR 4 files, a refusal", with_base(server.url("/fsr4/")),
       "OSError: HTTP 403 from " + server.url("/fsr4/LICENSE-FSR4-v07.txt") + "\n"},
      {"the feed, its rate limit",
       "import os, trvs_update as u\nos.environ['TRVS_RELEASES_API'] = '" + server.url("/releases") +
           "'\ncall = lambda: u.check('0.1')\n",
       "OSError: the release feed's rate limit was reached, try again later (HTTP 403 from " +
           server.url("/releases") + ")\n"},
      {"the zip, a refusal",
       update + "call = lambda: u.download({'url': '" + server.url("/zip") +
           "', 'name': 'TarvosRift-v9.0-linux.zip'}, tempfile.mkdtemp())\n",
       "OSError: HTTP 429 from " + server.url("/zip") + "\n"},
      {"the zip, stalled", update + "call = lambda: u.download(" + record + ", tempfile.mkdtemp(), timeout=1)\n",
       "OSError: timed out: nothing received for 1 s (" + server.url("/stalled.zip") + ")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Port port;
    auto r = port.script(c.code + "try:\n    call()\nexcept Exception as e:\n    print(type(e).__name__ + ': ' + str(e))\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.starts_with("OSError: ")) << r.out;
  }
}

}  // namespace
}  // namespace trvs::test
