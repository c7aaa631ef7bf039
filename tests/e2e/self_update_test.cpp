// The whole self-update as the windows run it, inside the installed launcher: the feed and the
// zip come from a server on this machine, the hand-over script copies the release over the port
// folder after the launcher has ended and starts the (stand-in) launcher of the new release.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/port.hpp"
#include "fixtures/http_server.hpp"

namespace trvs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The release zip, made by Python's zipfile as a release build would; prints its SHA-256.
constexpr const char* MAKE_ZIP = R"(
import hashlib, sys, zipfile
def add(z, name, data, mode=0o644):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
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

// What the windows do on "Update", in the launcher's own process, which then ends.
constexpr const char* INSTALL = R"(
import os, time
import trvs_launcher as t
import trvs_update as u

r = u.check(t.VERSION)
assert r is not None and r["version"] == "9.0.0", r
zip = u.download(r, t.UPDATE_DIR)
exe = os.path.basename(t.run_command()[0])
new = os.path.join(t.UPDATE_DIR, "new")
source = u.extract(zip, new, exe)
assert source == os.path.join(new, "TarvosRift"), source
script = u.install_script(source, t.PORT_DIR, os.getpid(), exe, t.UPDATE_DIR, [new, zip])
u.run_script(script)
print("handed over", flush=True)
u.exit_for_update(0.2)
time.sleep(30)
print("still running")
)";

bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(port.user() / "settings.ini", "fov=95\n");
    write_bytes(port.user() / "ps4/savedata/slot0.sav", "progress");
    write_bytes(port / "notes.txt", "old notes\n");
    write_bytes(port / "kept_from_before.txt", "old\n");

    const fs::path zip = work_dir / "TarvosRift-v9.0.0-linux.zip";
    auto made = run_program({"/usr/bin/python3", "-c", MAKE_ZIP, zip.string()}, work_dir.path());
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

  Finished install() const { return port.script(INSTALL, {}, {{"TRVS_RELEASES_API", server.url("/releases")}}); }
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

TEST_F(SelfUpdate, AFailedCopyLeavesTheMarkerThatTheNextStartReports) {
  // A folder where the release has a file: not even root can copy over it.
  fs::remove(port / "notes.txt");
  write_bytes(port / "notes.txt/in_the_way.txt", "x");
  write_bytes(update() / "apply_update_failed.txt", "Update failed, see an earlier log\n");

  auto r = install();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_TRUE(within(20s, [&] { return handed_over(); }));
  EXPECT_EQ(read_bytes(update() / "apply_update_failed.txt"),
            "Update failed, see " + (update() / "apply_update.log").string() + "\n");
  EXPECT_EQ(read_bytes(port.user() / "settings.ini"), "fov=95\n");

  // The port's own launcher is the stand-in now: ask another launcher about this work folder.
  Port other;
  auto asked = other.script("import sys, trvs_update as u\nprint(u.failed_update(sys.argv[1]))\n",
                            {update().string()});
  EXPECT_EQ(asked.out, "True\n") << asked.err;
}

}  // namespace
}  // namespace trvs::test
