// The release as players get it: tools/package makes the zips and the feed from this build, a
// player unzips the Linux zip into a port folder, and that port's launcher updates itself to a
// next release that tools/package made too, served on this machine, through the real hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "e2e/hand_over.hpp"
#include "e2e/port.hpp"
#include "fixtures/http_server.hpp"

namespace trvs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* PYTHON = "/usr/bin/python3.11";
constexpr const char* CURRENT_ZIP = "TarvosRift-v" TRVS_VERSION "-linux.zip";
// Any version above the project's.
constexpr const char* NEXT_VERSION = "99.0.0";
// Spells out NEXT_VERSION again, so the two must change together.
constexpr const char* NEXT_ZIP = "TarvosRift-v99.0.0-linux.zip";

// Unpacks the zip into the folder the way unzip and the desktop's archive tools do: with the
// Unix modes that the members carry.
constexpr const char* UNZIP = R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        path = z.extract(info, sys.argv[2])
        if info.create_system == 3 and info.external_attr >> 16:
            os.chmod(path, info.external_attr >> 16 & 0o7777)
)";

// The zip's members as JSON: [name, system that made it, Unix mode, time].
constexpr const char* LIST_ZIP = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([[i.filename, i.create_system, i.external_attr >> 16, list(i.date_time)] for i in z.infolist()]))
)";

// The printed digest has no line end, so the result can be joined to "sha256:" and compared
// directly with the feed.
std::string sha256_of(const fs::path& file) {
  auto r = run_program({PYTHON, "-c", "import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest(), end='')",
                        file.string()},
                       file.parent_path());
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

// Looks at the owner's execute bit alone; the group and other bits don't count.
bool runs(const fs::path& file) { return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none; }

// Each test gets a fresh work folder. package() writes its zips and feed into a subfolder of it,
// and the other helpers read them back from there.
class Release : public ::testing::Test {
 protected:
  // tools/package of this build into the folder `out` of the work folder; the Windows port folder
  // is `windows_port` there (none: a folder that does not exist).
  Finished package(const std::string& out, std::vector<std::string> options = {}) const {
    std::vector<std::string> argv{std::string(TRVS_SOURCE_DIR) + "/tools/package", "--build", TRVS_BUILD_DIR,
                                  "--out", (work / out).string(), "--windows-port", (work / "windows_port").string()};
    // The options come after the defaults, so a test can repeat --build or --windows-port and have
    // its own value used. An option given last without a value, such as --out, really has nothing
    // behind it.
    argv.insert(argv.end(), options.begin(), options.end());
    return run_program(argv, work.path());
  }
  nlohmann::json feed(const std::string& out) const { return nlohmann::json::parse(read_bytes(work / out / "feed.json")); }
  nlohmann::json members(const fs::path& zip) const {
    auto r = run_program({PYTHON, "-c", LIST_ZIP, zip.string()}, work.path());
    EXPECT_EQ(r.code, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
  // The zip unpacked into the folder `into` of the work folder; the release folder in it.
  fs::path unzip(const fs::path& zip, const std::string& into) const {
    auto r = run_program({PYTHON, "-c", UNZIP, zip.string(), (work / into).string()}, work.path());
    EXPECT_EQ(r.code, 0) << r.err;
    return work / into / "TarvosRift";
  }

  TempDir work;
};

// Makes this build's release, unpacks it as a player would, then makes a newer release and lets
// the unpacked port install it from a local server. The checks come after the launcher has started
// again, and compare the port folder with the new zip.
TEST_F(Release, APortUnzippedByAPlayerUpdatesItselfToTheNextRelease) {
  auto made = package("current");
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  // The execute bit has to survive the zip, the unpacking and Port's own copy, or the launcher
  // couldn't be started below.
  Port port(unzip(work / "current" / CURRENT_ZIP, "player"));
  ASSERT_TRUE(runs(port.exe()));
  // The player's files, and a temporary file of a settings save that was cut short: only a
  // launcher started without a role reads the settings, and it removes that file.
  write_bytes(port.user() / "settings.ini", "fov=95\n");
  write_bytes(port.user() / "launcher.json", "{\"language\": \"es\"}\n");
  write_bytes(port.user() / "ps4/savedata/slot0.sav", "progress");
  const fs::path cut_short = port.user() / ".launcher.json.1-0.tmp";
  write_bytes(cut_short, "{\"lang");
  // Taken before the update, so that the inode can be compared with the new launcher's at the end.
  struct stat old_launcher {};
  ASSERT_EQ(::stat(port.exe().c_str(), &old_launcher), 0);

  HttpServer server;
  // The server has to exist first, because its address is passed on as the base of the download
  // links. The zip is then served under that same /download path.
  made = package("next", {"--version", NEXT_VERSION, "--base-url", server.url("/download")});
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  server.serve("/releases", {.body = read_bytes(work / "next/feed.json")});
  server.serve(std::string("/download/") + NEXT_ZIP, {.file = work / "next" / NEXT_ZIP});

  // TRVS_RELEASES_API sends the update check to the local feed. The script ends once it has handed
  // over, while the replacement of the files goes on without it.
  auto r = port.script(INSTALL_UPDATE, {NEXT_VERSION}, {{"TRVS_RELEASES_API", server.url("/releases")}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_EQ(r.out, "handed over\n") << r.err;
  const fs::path update = port.user() / "update";
  // Comparing files any earlier would race with the replacement. The cut-short file goes when the
  // launcher starts again without a role, and the unpacked folder and the downloaded zip must be
  // gone as well. If one of them is still there after 60 seconds, the test stops here.
  ASSERT_TRUE(within(60s, [&] {
    return !fs::exists(cut_short) && !fs::exists(update / "new") && !fs::exists(update / NEXT_ZIP);
  })) << "the launcher did not start again after the hand-over";

  // Every file of the next release is in the port folder, programs runnable, the launcher itself
  // a new file.
  const fs::path next = unzip(work / "next" / NEXT_ZIP, "next_unzipped");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(next)) {
    if (!entry.is_regular_file()) continue;
    // The path below the release folder, so next/scripts/prepare.py becomes scripts/prepare.py and
    // can be looked up in the port.
    const fs::path name = entry.path().lexically_relative(next);
    SCOPED_TRACE(name.string());
    EXPECT_EQ(read_bytes(port / name.string()), read_bytes(entry.path()));
    EXPECT_EQ(runs(port / name.string()), runs(entry.path()));
    ++files;
  }
  // Keeps the loop from passing on an empty or nearly empty release.
  EXPECT_GE(files, 4);
  struct stat new_launcher {};
  ASSERT_EQ(::stat(port.exe().c_str(), &new_launcher), 0);
  // Equal bytes alone would also fit a launcher overwritten in place. A different inode shows that
  // another file has taken its name.
  EXPECT_NE(new_launcher.st_ino, old_launcher.st_ino);
  EXPECT_TRUE(runs(port.exe()));

  // The player's files must come through byte for byte, even though the launcher has started again
  // since and read its settings.
  EXPECT_EQ(read_bytes(port.user() / "settings.ini"), "fov=95\n");
  EXPECT_EQ(read_bytes(port.user() / "launcher.json"), "{\"language\": \"es\"}\n");
  EXPECT_EQ(read_bytes(port.user() / "ps4/savedata/slot0.sav"), "progress");
  EXPECT_FALSE(fs::exists(update / "apply_update_failed.txt"));
}

// Checks the zip's members first, then the feed's description of that zip, and last that packaging
// twice gives equal results.
TEST_F(Release, TheLinuxZipKeepsItsModesAndTheFeedDescribesIt) {
  auto made = package("one");
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  const fs::path zip = work / "one" / CURRENT_ZIP;
  // The whole output is compared: the note about the absent Windows folder, then the path of each
  // file made, with the feed last.
  EXPECT_EQ(made.out, "package: no Windows port folder " + (work / "windows_port").string() +
                          ": only the Linux zip is made\n" + zip.string() + "\n" + (work / "one/feed.json").string() + "\n");

  std::map<std::string, int> modes;
  for (const auto& m : members(zip)) {
    const std::string name = m[0];
    EXPECT_TRUE(name.starts_with("TarvosRift/")) << name;
    EXPECT_EQ(m[1], 3) << name;  // made on Unix
    // 1980 is the earliest year a zip entry can hold. With a fixed time in each member, the two
    // packages made in this test can be equal byte for byte.
    EXPECT_EQ(m[3], nlohmann::json({1980, 1, 1, 0, 0, 0})) << name;
    modes[name] = m[2];
  }
  // The modes carry the file type as well: 040755 is a directory with 0755, and 0100755 a regular
  // file with 0755. A name absent from the zip gives 0 through operator[], so it fails the
  // comparison too.
  EXPECT_EQ(modes["TarvosRift/"], 040755);
  EXPECT_EQ(modes["TarvosRift/Tarvos Rift"], 0100755);
  EXPECT_EQ(modes["TarvosRift/libtrvs_windows.so"], 0100755);
  EXPECT_EQ(modes["TarvosRift/scripts/prepare.py"], 0100644);
  EXPECT_EQ(modes["TarvosRift/launcher/web/index.html"], 0100644);

  const auto releases = feed("one");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0]["tag_name"], "v" TRVS_VERSION);
  EXPECT_EQ(releases[0]["draft"], false);
  ASSERT_EQ(releases[0]["assets"].size(), 1u);
  const auto& asset = releases[0]["assets"][0];
  EXPECT_EQ(asset["name"], CURRENT_ZIP);
  EXPECT_EQ(asset["size"], fs::file_size(zip));
  EXPECT_EQ(asset["digest"], "sha256:" + sha256_of(zip));
  // The link the feed gets when no --base-url is passed, with the version as a folder.
  EXPECT_EQ(asset["browser_download_url"],
            std::string("https://downloads.invalid/TarvosRift/v" TRVS_VERSION "/") + CURRENT_ZIP);

  // The same build gives the same bytes.
  made = package("two");
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(read_bytes(work / "two" / CURRENT_ZIP), read_bytes(zip));
  EXPECT_EQ(feed("two"), releases);
}

// Packages a small Windows port folder twice, with and without Python. Short texts are enough as
// program files, since none of them is run. The user folder is there to be left out.
TEST_F(Release, TheWindowsZipHoldsPythonBesideTheLauncherAndNoPlayerFiles) {
  write_bytes(work / "windows_port/Tarvos Rift.exe", "MZ launcher");
  write_bytes(work / "windows_port/trvs_windows.dll", "MZ module");
  write_bytes(work / "windows_port/WebView2Loader.dll", "MZ loader");
  write_bytes(work / "windows_port/launcher/web/index.html", "<html>");
  write_bytes(work / "windows_port/user/launcher.json", "{}");
  // Each file holds its own name, which lets the unpacked python311.dll be recognised further
  // down.
  for (const char* name : {"python311.dll", "python311.zip", "python3.dll", "python311._pth", "_socket.pyd"})
    write_bytes(work / "python" / name, name);

  auto made = package("with_python", {"--python", (work / "python").string(), "--version", "1.2.3"});
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("package: left out " + (work / "windows_port/user").string() + " (a player's files)\n"),
            std::string::npos)
      << made.out;
  const fs::path zip = work / "with_python/TarvosRift-v1.2.3-windows.zip";
  std::vector<std::string> names;
  for (const auto& m : members(zip)) {
    EXPECT_EQ(m[1], 0) << m[0];  // made on Windows: no Unix modes
    names.push_back(m[0]);
  }
  // The complete list in byte order, where capitals come before the underscore and that before
  // small letters. It shows the Python files directly beside the launcher and no user folder.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "TarvosRift/", "TarvosRift/Tarvos Rift.exe", "TarvosRift/WebView2Loader.dll",
                       "TarvosRift/_socket.pyd", "TarvosRift/launcher/", "TarvosRift/launcher/web/",
                       "TarvosRift/launcher/web/index.html", "TarvosRift/python3.dll", "TarvosRift/python311._pth",
                       "TarvosRift/python311.dll", "TarvosRift/python311.zip", "TarvosRift/trvs_windows.dll"}));
  const auto assets = feed("with_python")[0]["assets"];
  // With a Windows port folder present, one run makes both zips, and the feed names the Linux one
  // first.
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0]["name"], "TarvosRift-v1.2.3-linux.zip");
  EXPECT_EQ(assets[1]["name"], "TarvosRift-v1.2.3-windows.zip");
  EXPECT_EQ(assets[1]["size"], fs::file_size(zip));
  EXPECT_EQ(assets[1]["digest"], "sha256:" + sha256_of(zip));

  // The update's own unpacking finds the Windows launcher with Python beside it.
  Port port;
  // The third argument is the launcher's name, and the printed result is the folder that holds it
  // after unpacking.
  auto r = port.script("import sys, trvs_update as u\nprint(u.extract(sys.argv[1], sys.argv[2], 'Tarvos Rift.exe'))\n",
                       {zip.string(), (work / "unpacked").string()});
  EXPECT_EQ(r.out, (work / "unpacked/TarvosRift").string() + "\n") << r.err;
  EXPECT_EQ(read_bytes(work / "unpacked/TarvosRift/python311.dll"), "python311.dll");

  // Leaving out --python still makes the Windows zip, with a note instead of an error.
  made = package("without_python");
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.out.find("package: no --python folder: the Windows zip holds no Python\n"), std::string::npos)
      << made.out;
  for (const auto& m : members(work / "without_python/TarvosRift-v" TRVS_VERSION "-windows.zip"))
    EXPECT_FALSE(std::string(m[0]).starts_with("TarvosRift/python")) << m[0];
}

// Each case changes one thing in an otherwise complete command. half_python serves twice: as a
// Python folder lacking python311.zip, and as a port folder lacking the launcher.
TEST_F(Release, WhatCannotBeReleasedIsRefusedBeforeAnythingIsMade) {
  write_bytes(work / "windows_port/Tarvos Rift.exe", "MZ");
  write_bytes(work / "half_python/python311.dll", "dll");
  struct Case {
    std::vector<std::string> options;
    int code;
    std::string message;
  };
  // A bad value or a missing one ends with 1, an unknown argument with 2 and the usage. The
  // messages are compared by their start, as some have more text behind them.
  const std::vector<Case> cases = {
      {{"--version", "1.2"}, 1, "package: the version must be X.Y.Z, not: 1.2\n"},
      {{"--version", "v1.2.3"}, 1, "package: the version must be X.Y.Z, not: v1.2.3\n"},
      {{"--python", (work / "half_python").string()},
       1,
       "package: " + (work / "half_python").string() +
           " does not hold python311.zip (Python's Windows embeddable distribution)\n"},
      {{"--windows-port", (work / "half_python").string()},
       1,
       "package: " + (work / "half_python").string() + " does not hold the launcher Tarvos Rift.exe\n"},
      {{"--build", (work / "nothing").string()}, 1, "package: no build in " + (work / "nothing").string()},
      {{"--out"}, 1, "package: --out needs a value\n"},
      {{"--zip"}, 2, "package: unknown argument: --zip\nusage: tools/package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    auto r = package("refused", c.options);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    // A refusal must come before the output folder is created, so nothing half made is left
    // behind.
    EXPECT_FALSE(fs::exists(work / "refused"));
  }
}

}  // namespace
}  // namespace trvs::test
