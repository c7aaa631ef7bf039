/*
 * Exercises the launcher's update path step by step: reading versions, picking a release from the
 * feed, downloading its zip, unpacking it and writing the script that takes over once the launcher
 * has ended. Small builders make feed entries as JSON and zips in memory, and a fixture points the
 * feed address at a loopback server, so the network steps run without outside access. A Release
 * record links the stages: the feed tests check how it is filled, and the download tests build
 * their own. The hand-over scripts are compared as text and not run, and the install test passes a
 * callback in place of starting one. Failure cases check the files left behind as well as the
 * error, because a later attempt works in the same folder.
 */
#include "update/self_update.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "fixtures/http_server.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/zip_writer.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"

namespace trvs::update {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpServer;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using test::ZipEntry;
using test::make_zip;
using json = nlohmann::json;

// The name has no .exe on any system, because extract takes the launcher's name as an argument;
// the install test uses EXE_NAME instead.
constexpr std::string_view EXE = "Tarvos Rift";

// ---- versions, assets and the feed ----

TEST(ParseVersion, AcceptsOnlyTwoOrThreeNumbersWithAnOptionalLowerV) {
  // White space around the text is dropped, but not inside it, as "v 1.0" shows. A missing third
  // number becomes 0 and leading zeros do not count, so "v01.002" is 1.2.0. The largest 32-bit int
  // still parses, while 99999999999 gives no version instead of wrapping round.
  const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
      {"v0.2.0", Version{0, 2, 0}}, {" 0.9 ", Version{0, 9, 0}},   {"\t1.10.3\n", Version{1, 10, 3}},
      {"v01.002", Version{1, 2, 0}}, {"1.2.3.4", std::nullopt},      {"V1.0", std::nullopt},
      {"v1.0-beta", std::nullopt},   {"1", std::nullopt},            {"1.", std::nullopt},
      {".1.2", std::nullopt},        {"", std::nullopt},             {"   ", std::nullopt},
      {"vv1.0", std::nullopt},       {"v 1.0", std::nullopt},        {"1..2", std::nullopt},
      {"99999999999.0", std::nullopt}, {"2147483647.0", Version{2147483647, 0, 0}}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_version(text), expected) << '"' << text << '"';
}

TEST(Asset, MatchesTheWholeNameOfEachSystemsZip) {
  struct Case {
    std::string name, system;
    bool matches;
  };
  // The system is an argument, so both patterns are tested on either system. The part after "v"
  // takes one or more digits and dots, which rules out "v-windows" and "v1.a". The name with a
  // line break at its end guards against a "$" that would also match just before it.
  const std::vector<Case> cases = {
      {"TarvosRift-v1.0-windows.zip", "windows", true},  {"TarvosRift-v1.0.2-windows.zip", "windows", true},
      {"TarvosRift-v1.0-windows-debug.zip", "windows", false}, {"TarvosRift-1.0-windows.zip", "windows", false},
      {"TarvosRift-v1.0-Windows.zip", "windows", false}, {"TarvosRift-v-windows.zip", "windows", false},
      {"TarvosRift-v1.0-windows.zip\n", "windows", false}, {"xTarvosRift-v1.0-windows.zip", "windows", false},
      {"TarvosRift-v1.0-linux.zip", "windows", false},   {"TarvosRift-v1.0-linux.zip", "linux", true},
      {"TarvosRift-v2.0.1-linux.zip", "linux", true},    {"TarvosRift-v1.0-windows.zip", "linux", false},
      {"TarvosRift-v1.a-linux.zip", "linux", false}};
  for (const auto& c : cases) EXPECT_EQ(asset_matches(c.name, c.system), c.matches) << c.name << " / " << c.system;
  EXPECT_EQ(WINDOWS_ASSET, R"(^TarvosRift-v[\d.]+-windows\.zip$)");
  // The rule in use must be the one for the system this was built for, or the launcher would offer
  // a zip that cannot run there.
  EXPECT_EQ(ASSET, WINDOWS ? WINDOWS_ASSET : LINUX_ASSET);
}

// For example, asset("1.0") gives "TarvosRift-v1.0-windows.zip" with a size of 1234. There is no
// digest; a test that needs one adds it afterwards.
json asset(const std::string& version, const std::string& system = "windows") {
  std::string name = "TarvosRift-v" + version + "-" + system + ".zip";
  return {{"name", name}, {"browser_download_url", "https://example.org/" + name}, {"size", 1234}};
}

// The tag is independent of the asset names, so a test can pair a tag that is no version with an
// asset that would match.
json release(const std::string& tag, json assets, bool draft = false) {
  return {{"tag_name", tag}, {"draft", draft}, {"assets", std::move(assets)},
          {"html_url", "https://example.org/tag/" + tag}, {"body", "notes of " + tag}};
}

TEST(NewestRelease, PicksTheHighestQualifyingRelease) {
  struct Case {
    const char* what;
    json feed;
    std::optional<std::string> version;  // of the pick, with its tag's page
  };
  json prerelease = release("v2.0.0", {asset("2.0.0")});
  prerelease["prerelease"] = true;
  json no_url = release("v3.0", {asset("3.0")});
  // The asset still has a matching name, so only the missing address can disqualify the release.
  no_url["assets"][0].erase("browser_download_url");
  // Wherever a release is meant to be skipped for a flaw, it would win by its number, so a wrong
  // pick shows up as the higher version. The expected text is the version in its three-number
  // form, such as "1.2.0" for the tag "v1.2". The case of missing fields also holds a bare 42, so
  // an entry need not even be an object, and its winner has no draft flag, page or notes.
  const std::vector<Case> cases = {
      {"highest of several, feed order aside",
       json::array({release("v0.9.0", {asset("0.9.0")}), release("v1.2", {asset("1.2")}), release("v1.1.5", {asset("1.1.5")})}),
       "1.2.0"},
      {"a draft falls back", json::array({release("v2.0", {asset("2.0")}, true), release("v1.0", {asset("1.0")})}), "1.0.0"},
      {"no matching asset falls back",
       json::array({release("v2.0", {asset("2.0", "mac"), {{"name", "notes.txt"}}}), release("v1.0", {asset("1.0")})}), "1.0.0"},
      {"an asset without an address falls back", json::array({no_url, release("v1.0", {asset("1.0")})}), "1.0.0"},
      {"a pre-release counts", json::array({release("v1.0", {asset("1.0")}), prerelease}), "2.0.0"},
      {"a tag that is no version is skipped", json::array({release("nightly", {asset("9.0")}), release("v0.1", {asset("0.1")})}), "0.1.0"},
      {"missing fields are skipped",
       json::array({json::object(), json{{"tag_name", "v5.0"}}, json{{"assets", json::array({asset("6.0")})}}, 42,
                    json{{"tag_name", "v0.5"}, {"assets", json::array({asset("0.5")})}}}),
       "0.5.0"},
      {"nothing qualifies", json::array({release("v1.0", {asset("1.0")}, true)}), std::nullopt},
      {"not a list", json{{"message", "Not Found"}}, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = newest_release(c.feed, "windows");
    // ASSERT ends the test when a pick is missing or unexpected, so below only the version is left
    // to compare.
    ASSERT_EQ(r.has_value(), c.version.has_value());
    if (r) {
      EXPECT_EQ(r->version, *c.version);
    }
  }
}

TEST(NewestRelease, FillsTheRecordAndKeepsTheFirstOfEqualVersions) {
  // Both tags parse to 1.0.0, but the asset names differ, so the name checked below tells which
  // release was taken. The matching asset comes second, after notes.txt, and has to be found
  // there.
  json first = release("v1.0", {{{"name", "notes.txt"}}, asset("1.0", "linux")});
  first["assets"][1]["digest"] = "sha256:" + std::string(64, 'A');
  json second = release("1.0.0", {asset("1.0.0", "linux")});
  auto r = newest_release(json::array({first, second}), "linux");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version_tuple, (Version{1, 0, 0}));
  EXPECT_EQ(r->version, "1.0.0");
  EXPECT_EQ(r->name, "TarvosRift-v1.0-linux.zip");
  EXPECT_EQ(r->url, "https://example.org/TarvosRift-v1.0-linux.zip");
  EXPECT_EQ(r->size, 1234u);
  EXPECT_EQ(r->page, "https://example.org/tag/v1.0");
  EXPECT_EQ(r->notes, "notes of v1.0");
  EXPECT_EQ(r->digest, "sha256:" + std::string(64, 'A'));

  // Absent or empty page, notes and size take their defaults; a digest stays as the feed gave it,
  // whatever its form, so that the download can refuse what it cannot check.
  json bare = {{"tag_name", "v0.3"}, {"html_url", ""}, {"body", nullptr},
               {"assets", json::array({{{"name", "TarvosRift-v0.3-linux.zip"}, {"browser_download_url", "u"},
                                        {"size", nullptr}, {"digest", "md5:0123"}}})}};
  r = newest_release(json::array({bare}), "linux");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->page, RELEASES_PAGE);
  EXPECT_EQ(r->notes, "");
  EXPECT_EQ(r->size, 0u);
  EXPECT_EQ(r->digest, "md5:0123");
  // A null digest counts as none, but a number is kept as the text "42". Dropping it would let the
  // download skip its check as if the feed had given no digest.
  bare["assets"][0]["digest"] = nullptr;
  EXPECT_FALSE(newest_release(json::array({bare}), "linux")->digest);
  bare["assets"][0]["digest"] = 42;
  EXPECT_EQ(newest_release(json::array({bare}), "linux")->digest, "42");

  // The record's JSON has the same fields and reads back the same.
  json j = *r;
  EXPECT_EQ(j["version_tuple"], json::array({0, 3, 0}));
  EXPECT_EQ(j["digest"], "md5:0123");
  EXPECT_EQ(j.get<Release>(), *r);
  // A record without the key reads back with no digest instead of failing.
  j.erase("digest");
  EXPECT_FALSE(j.get<Release>().digest);
}

// ---- against a server on this machine ----

class WithServer : public ::testing::Test {
 protected:
  // The variable is set before each test because every fixture object has a server of its own and
  // so a new address. TearDown sets it to an empty text, which counts as not set.
  void SetUp() override { platform::set_env("TRVS_RELEASES_API", server.url("/releases?per_page=10")); }
  void TearDown() override { platform::set_env("TRVS_RELEASES_API", ""); }

  // The path must equal the one in SetUp, query included, or check would not find the feed.
  void feed(const json& releases) { server.serve("/releases?per_page=10", {.body = releases.dump()}); }
  // A size of 0 stands for unknown, and without a digest no checksum is compared. The name is
  // fixed because the download derives its file names from it: the .zip and, while it runs, the
  // .part.
  Release record(std::string body_path, std::uint64_t size) {
    Release r;
    r.name = "TarvosRift-v1.0-linux.zip";
    r.url = server.url(body_path);
    r.size = size;
    return r;
  }

  HttpServer server;
  TempDir dir;
};

TEST_F(WithServer, CheckOffersOnlyANewerRelease) {
  EXPECT_EQ(RELEASES_API(), server.url("/releases?per_page=10"));
  // check takes no system argument, so the asset must be named for the system of this build.
  feed(json::array({release("v0.9.0", {asset("0.9.0", std::string(ASSET_SYSTEM))})}));
  // An equal version is not offered. A current version that cannot be parsed, such as "dev" or an
  // empty text, counts as older than any release, so the update is offered.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0.8.1", true}, {"0.9.0", false}, {"v1.0", false}, {"dev", true}, {"", true}};
  for (const auto& [current, offered] : cases) {
    auto r = check(current);
    EXPECT_EQ(r.has_value(), offered) << current;
    if (r) {
      EXPECT_EQ(r->version, "0.9.0");
    }
  }
  auto headers = server.last_headers("/releases?per_page=10");
  EXPECT_EQ(headers["user-agent"], "TarvosRift-launcher");
  EXPECT_EQ(headers["accept"], "application/vnd.github+json");
}

TEST_F(WithServer, CheckFailures) {
  server.serve("/releases?per_page=10", {.body = R"({"message": "Not Found"})"});
  EXPECT_FALSE(check("0.0.1"));  // JSON but no list: no release

  server.serve("/releases?per_page=10", {.body = "<html>busy</html>"});
  // A body that is not JSON is an error, unlike the JSON object above, which just holds no
  // release.
  EXPECT_THROW(check("0.0.1"), FormatError);

  // Every refusal names its status; an exhausted quota of the feed says so.
  const std::string limited = R"({"message":"API rate limit exceeded for 192.0.2.7.","documentation_url":"x"})";
  // Neither the status nor the text is enough alone: 403 with another message is an ordinary
  // refusal, and so is 500 with the rate limit text. The 429 body is plain text, so recognising it
  // must not depend on parsing JSON.
  const std::tuple<int, std::string, bool> refusals[] = {{404, "{}", false},
                                                         {403, limited, true},
                                                         {403, R"({"message":"Resource not accessible"})", false},
                                                         {429, "You have exceeded a secondary rate limit.", true},
                                                         {500, limited, false}};
  for (const auto& [status, body, rate_limit] : refusals) {
    server.serve("/releases?per_page=10", {.status = status, .body = body});
    try {
      check("0.0.1");
      ADD_FAILURE() << status << " must fail";
    } catch (const NetworkError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("HTTP " + std::to_string(status) + " from "), std::string::npos) << message;
      // Comparing with the flag checks both directions: the hint must be there when the quota is
      // used up and absent otherwise. busy has to agree with it.
      EXPECT_EQ(message.find("the release feed's rate limit was reached") != std::string::npos, rate_limit) << message;
      EXPECT_EQ(e.busy, rate_limit) << message;
    }
  }

  // The build's address is used when the variable is empty.
  platform::set_env("TRVS_RELEASES_API", "");
  EXPECT_TRUE(RELEASES_API().starts_with("https://")) << RELEASES_API();
}

TEST_F(WithServer, DownloadReportsProgressByChunksAndReplacesTheTarget) {
  std::string body(2 * 1048576 + 1000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  server.serve("/zip", {.body = body});
  write_bytes(dir / "update" / "TarvosRift-v1.0-linux.zip", "old zip");
  // If this file were appended to instead of started anew, the finished zip would begin with its
  // text and the comparison below would fail.
  write_bytes(dir / "update" / "TarvosRift-v1.0-linux.part", "left from a failed attempt, longer than nothing");

  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  auto zip = download(record("/zip", body.size()), dir / "update",
                      [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
  EXPECT_EQ(zip, dir / "update" / "TarvosRift-v1.0-linux.zip");
  EXPECT_EQ(read_bytes(zip), body);
  EXPECT_FALSE(fs::exists(dir / "update" / "TarvosRift-v1.0-linux.part"));
  const std::uint64_t total = body.size();
  // Progress comes once for each full 1048576 bytes and once at the end, however the network
  // splits the body. For 2098152 bytes that makes 1048576, 2097152 and 2098152.
  EXPECT_EQ(calls, (decltype(calls){{1048576, total}, {2097152, total}, {total, total}}));
  EXPECT_EQ(server.last_headers("/zip")["user-agent"], "TarvosRift-launcher");
}

TEST_F(WithServer, DownloadWithoutAnyKnownSizeMakesNoSizeCheck) {
  server.serve("/zip", {.body = "tiny zip", .content_length = false});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  // Neither "new" nor "folder" exists yet, so the download has to create both.
  auto zip = download(record("/zip", 0), dir / "new" / "folder",
                      [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
  EXPECT_EQ(read_bytes(zip), "tiny zip");
  // The only call is the final one, after the 8 bytes of "tiny zip", and a total of 0 tells the
  // caller that the size is unknown.
  EXPECT_EQ(calls, (decltype(calls){{8, 0}}));
}

TEST_F(WithServer, DownloadFailuresDeleteWhatCannotBeTrusted) {
  const std::string part = "TarvosRift-v1.0-linux.part", target = "TarvosRift-v1.0-linux.zip";
  // The body ends early without the server saying how long it is.
  server.serve("/short", {.body = "0123456789", .content_length = false, .cut_after = 4});
  try {
    download(record("/short", 10), dir.path());
    ADD_FAILURE() << "a short body must fail";
  } catch (const NetworkError& e) {  // the server did not give what the feed announced
    EXPECT_STREQ(e.what(), "incomplete download");
  }
  EXPECT_FALSE(fs::exists(dir / part));
  EXPECT_FALSE(fs::exists(dir / target));

  // The checksum the feed gave: any case of hex digits matches, another sum fails.
  server.serve("/zip", {.body = "hello world"});
  // The size of 11 matches "hello world", so the size check passes and the digest alone decides.
  Release r = record("/zip", 11);
  r.digest = "sha256:B94D27B9934D3E08A52E52D7DA7DABFAC484EFE37A5380EE9088F7ACE2EFCDE9";
  EXPECT_EQ(read_bytes(download(r, dir.path())), "hello world");
  // The good download has to go first, or the check below could not tell whether the failed one
  // left a target.
  fs::remove(dir / target);
  r.digest = "sha256:" + std::string(64, '0');
  try {
    download(r, dir.path());
    ADD_FAILURE() << "a wrong checksum must fail";
  } catch (const NetworkError& e) {  // the server did not give what the feed announced
    EXPECT_STREQ(e.what(), "the update's checksum does not match");
  }
  EXPECT_FALSE(fs::exists(dir / part));
  EXPECT_FALSE(fs::exists(dir / target));

  // An error answer starts no partial file.
  server.serve("/missing", {.status = 404});
  EXPECT_THROW(download(record("/missing", 0), dir.path()), IoError);
  EXPECT_FALSE(fs::exists(dir / part));

  // A name that is not a plain file name never becomes a path.
  for (const char* name : {"../TarvosRift-v1.0-linux.zip", "a/b.zip", "..", "", "C:x.zip"}) {
    r.name = name;
    EXPECT_THROW(download(r, dir / "inner"), FormatError) << name;
  }
  // Even "inner" must not exist, so a refused name has to be noticed before the folder is created.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A failed install leaves nothing of itself in the update folder but the hand-over's log and
// marker, whether the zip was refused or its script could not start.
TEST_F(WithServer, AFailedInstallLeavesOnlyTheLogAndTheMarker) {
  // This is the program's own update folder and not the fixture's temporary one, because install
  // takes no folder argument. Files in it outlast a case, so each case clears it first.
  const fs::path work = startup().UPDATE_DIR;
  struct Case {
    const char* what;
    std::string zip;
    bool run_fails;
  };
  // The two cases fail at different points: the first zip is refused while being unpacked, the
  // second is good and fails only when the callback throws.
  const Case cases[] = {
      {"a zip without the launcher", make_zip({{"TarvosRift/readme.txt", "x"}}), false},
      {"a script that cannot start", make_zip({{"TarvosRift/" + std::string(EXE_NAME), "launcher"}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    remove_tree(work, ec);
    write_bytes(work / LOG_NAME, "the last hand-over");
    write_bytes(work / FAILED_NAME, "failed");
    write_bytes(work / "new" / "stale.txt", "from an attempt before");
    server.serve("/zip", {.body = c.zip});
    bool ran = false;
    // The callback stands in for starting the script, so nothing is really launched. The error
    // type differs between the cases, hence the check for any exception. By the time of the call
    // the script must already be on disk.
    EXPECT_ANY_THROW(install(record("/zip", c.zip.size()), {}, [&](const fs::path& script) {
      ran = true;
      EXPECT_TRUE(fs::exists(script));
      if (c.run_fails) throw IoError("cannot start the script");
    }));
    // For the refused zip the callback must not run at all; for the other it must.
    EXPECT_EQ(ran, c.run_fails);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(work)) left.insert(path_text(entry.path().filename()));
    // Comparing the whole set finds any leftover: the zip, the script, or the "new" folder with
    // its stale file.
    EXPECT_EQ(left, (std::set<std::string>{std::string(LOG_NAME), std::string(FAILED_NAME)}));
    EXPECT_EQ(read_bytes(work / LOG_NAME), "the last hand-over");
  }
}

// ---- extract ----

class Extract : public ::testing::Test {
 protected:
  // Each call overwrites the same update.zip, so a test can hold only one zip at a time.
  fs::path zip_of(const std::vector<ZipEntry>& entries) {
    write_bytes(dir / "update.zip", make_zip(entries));
    return dir / "update.zip";
  }
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration. The folder does not exist yet; extract creates it.
  fs::path out = dir / "update" / "new";
};

// The list also covers names that only Windows treats specially: device names such as CON, even
// with an extension, a dot or space at the end, and a colon that names a stream. "a/../b" would
// stay inside, yet any ".." is refused. Mode 0120777 marks a symbolic link. The last name is given
// with its length of 14, because the zero byte would otherwise end it.
TEST_F(Extract, RefusesUnsafeNamesBeforeWritingAnything) {
  // Names that could lead outside the folder on some system, and links; a release never needs them.
  const std::vector<ZipEntry> unsafe = {
      {"../x", "escape"},          {"a/../../x", "escape"},        {"a/../b", "climbs but stays"},
      {"/etc/x", "escape"},        {"..\\x", "escape"},            {"a\\..\\..\\x", "escape"},
      {"TarvosRift\\x", "escape"}, {"C:/x", "escape"},             {"c:x", "escape"},
      {"\\\\server\\x", "escape"}, {"TarvosRift/C:/x", "escape"},  {"TarvosRift/Y:x", "escape"},
      {"TarvosRift/x:stream", "x"}, {"TarvosRift/.. /x", "escape"},  {"TarvosRift/x.", "x"},
      {"TarvosRift/CON", "x"},      {"TarvosRift/aux.txt/x", "x"},  {"TarvosRift/a\tb", "x"},
      {"TarvosRift/lib.so", "../../../outside", 0120777},       {std::string("TarvosRift/a\0b", 14), "x"}};
  for (const auto& entry : unsafe) {
    // The harmless first.txt comes before the bad entry, so checking each name only as it is
    // written would leave that file behind and fail the empty-folder check.
    auto zip = zip_of({{"first.txt", "written first?"}, entry, {"TarvosRift/Tarvos Rift", "exe"}});
    try {
      extract(zip, out, EXE);
      ADD_FAILURE() << entry.name << " must be refused";
    } catch (const FormatError& e) {
      // Control characters are shown as escapes.
      std::string shown;
      for (unsigned char c : entry.name) {
        // Five characters hold one escape and its closing zero: a tab becomes \x09. The loop reads
        // unsigned char, so bytes from 0x80 up do not turn negative and count as control
        // characters.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        shown += c < 0x20 ? std::string(escape) : std::string(1, static_cast<char>(c));
      }
      EXPECT_EQ(e.what(), "unsafe path in the update: " + shown);
    }
    EXPECT_TRUE(fs::is_empty(out)) << entry.name;
  }
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x"));
}

TEST_F(Extract, RefusesAZipThatUnpacksToFarMoreThanItsSize) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string error;
  };
  std::vector<ZipEntry> many;
  // The loop runs up to and including MAX_MEMBERS, and the launcher follows, so the zip has two
  // members more than allowed; the 100002 in the message fits a limit of 100000. The names end in
  // "/", which makes them folders without data.
  for (std::uint64_t i = 0; i <= MAX_MEMBERS; ++i) many.push_back({"TarvosRift/f" + std::to_string(i) + "/", ""});
  many.push_back({"TarvosRift/Tarvos Rift", "exe"});
  const std::vector<Case> cases = {
      {"more members than allowed", many, "the update zip holds too many files (100002)"},
      // The directory claims 1 GiB: beyond twenty times the zip's size.
      {"a stated size beyond the ratio", {{"TarvosRift/Tarvos Rift", "exe"}, {"TarvosRift/big", "b", 0, 1u << 30}},
       "the update zip is too large when unpacked (more than "},
      // The directory claims 1 byte, the data holds more: caught while writing.
      {"data beyond the stated size", {{"TarvosRift/Tarvos Rift", "exe"}, {"TarvosRift/liar", std::string(5000, 'x'), 0, 1}},
       "the update zip is damaged: TarvosRift/liar holds more than its stated size"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto zip = zip_of(c.entries);
    try {
      extract(zip, out, EXE);
      ADD_FAILURE() << "must fail";
    } catch (const FormatError& e) {
      // Only the start is compared, because the size message goes on with a figure that depends on
      // the zip.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
    } catch (const ArchiveError& e) {
      // Caught separately so that the test proves the extractor's own limits and not a complaint
      // from the zip reader.
      ADD_FAILURE() << "the zip reader refused it first: " << e.what();
    }
    // Only the case with the false size can get as far as creating this file, and then no more
    // than the 1 stated byte may have been written.
    if (!fs::exists(out / "TarvosRift/liar")) continue;
    EXPECT_LE(fs::file_size(out / "TarvosRift/liar"), 1u);
  }
}

TEST_F(Extract, FindsTheLauncherExactlyOnceOutsideUserFolders) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* error;  // nullptr: found
  };
  // The launcher is searched for at any depth and must turn up exactly once. A folder of that name
  // counts as well, so "a/Tarvos Rift/" and "b/Tarvos Rift" make two. The user folder is
  // recognised in any case of letters, here "User", but only as a whole name: "user_guide.txt"
  // does no harm. An empty zip is still a readable zip and therefore fails with the same layout
  // error.
  const std::vector<Case> cases = {
      {"in two folders", {{"a/Tarvos Rift", "1"}, {"b/Tarvos Rift", "2"}}, "the update zip does not hold the launcher"},
      {"missing", {{"a/readme.txt", "1"}}, "the update zip does not hold the launcher"},
      {"empty zip", {}, "the update zip does not hold the launcher"},
      {"under user", {{"TarvosRift/User/Tarvos Rift", "1"}}, "unexpected update layout"},
      {"a folder of that name counts", {{"a/Tarvos Rift/", ""}, {"b/Tarvos Rift", "2"}},
       "the update zip does not hold the launcher"},
      {"at the top", {{"Tarvos Rift", "1"}, {"user_guide.txt", "2"}}, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto zip = zip_of(c.entries);
    if (c.error) {
      try {
        extract(zip, out, EXE);
        ADD_FAILURE() << "must fail";
      } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      EXPECT_NO_THROW(extract(zip, out, EXE));
    }
  }
}

TEST_F(Extract, UnpacksIntoAFreshFolder) {
  write_bytes(out / "stale.txt", "from the last attempt");
  // "./TarvosRift//scripts/prepare.py" has to end up as TarvosRift/scripts/prepare.py. The web
  // page and the script have no folder entries of their own, so missing parents must be created.
  auto zip = zip_of({{"TarvosRift/", "", 040755},
                     {"TarvosRift/Tarvos Rift", "#!/bin/sh\n", 0100755},
                     {"TarvosRift/launcher/web/index.html", "<html>"},
                     {"./TarvosRift//scripts/prepare.py", "import x\n", 0100600},
                     {"TarvosRift/empty/", ""}});
  auto found = extract(zip, out, EXE);
  // The result is the folder that holds the launcher, not the folder unpacked into, so the copy
  // can start from it whatever the top folder is called.
  EXPECT_EQ(found, out / "TarvosRift");
  EXPECT_FALSE(fs::exists(out / "stale.txt"));
  EXPECT_EQ(read_bytes(found / "Tarvos Rift"), "#!/bin/sh\n");
  EXPECT_EQ(read_bytes(found / "launcher/web/index.html"), "<html>");
  EXPECT_EQ(read_bytes(found / "scripts/prepare.py"), "import x\n");
  EXPECT_TRUE(fs::is_directory(found / "empty"));
  if (!platform::WINDOWS) {
    // The modes a Unix zip gives are kept (Windows has none).
    EXPECT_EQ(fs::status(found / "Tarvos Rift").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(found / "scripts/prepare.py").permissions(), fs::perms(0600));
  }
}

TEST_F(Extract, TheLauncherRunsWhateverModesTheZipGives) {
  if (platform::WINDOWS) GTEST_SKIP() << "Windows has no run bit: any .exe runs";
  // A zip made on Windows has no modes; a Unix one may forget the run bit.
  for (std::uint32_t mode : {0u, 0100644u}) {
    auto found = extract(zip_of({{"TarvosRift/Tarvos Rift", "#!/bin/sh\n", mode}, {"TarvosRift/notes.txt", "n", mode}}),
                         out, EXE);
    // The mask 0111 covers the run bits of owner, group and others. The launcher must get all
    // three, while notes.txt must get none, so the bits are not simply set on every file.
    EXPECT_EQ(fs::status(found / "Tarvos Rift").permissions() & fs::perms(0111), fs::perms(0111)) << mode;
    EXPECT_EQ(fs::status(found / "notes.txt").permissions() & fs::perms(0111), fs::perms::none) << mode;
  }
}

TEST_F(Extract, SomethingElseThanAZipIsAnArchiveError) {
  // The third input is a real zip cut to 40 bytes. A zip's directory stands at its end, so the cut
  // removes what a reader needs first.
  for (std::string bytes : {std::string("not a zip at all, just text"), std::string(),
                            make_zip({{"Tarvos Rift", "x"}}).substr(0, 40)}) {
    write_bytes(dir / "bad.zip", bytes);
    EXPECT_THROW(extract(dir / "bad.zip", out, EXE), ArchiveError) << bytes.size();
  }
  // A missing file is a reading error and not a damaged archive, so callers can tell the two
  // apart.
  EXPECT_THROW(extract(dir / "absent.zip", out, EXE), IoError);
}

// ---- the hand-over scripts ----

TEST(InstallScriptText, WritesTheWindowsScriptLineByLine) {
  const std::string port = R"(C:\Games\Tarvos Rift)", work = port + R"(\user\update)";
  // Each pair at the end is a path to clean up and whether it is a folder: true gives rmdir, false
  // gives del.
  auto text = install_script_text(work + R"(\new\TarvosRift)", port, 4242, "Tarvos Rift.exe", work,
                                  {{work + R"(\new)", true}, {work + R"(\TarvosRift-v0.9-windows.zip)", false}});
  // The order matters. The script waits until process 4242 is gone, since Windows does not let a
  // running program's file be overwritten; the spaces in " 4242 " keep 14242 from matching. The
  // old failure marker goes before the copy, so a marker found later belongs to this run.
  // %ERRORLEVEL% is read directly after robocopy, whose codes from 8 up mean failure. "/XD user"
  // leaves the user folder out of the copy, and the cleanup comes last because the files are
  // copied from there.
  const std::string expected =
      "@echo off\r\n"
      "chcp 65001 >nul\r\n"
      "setlocal\r\n"
      ":wait\r\n"
      R"("%SystemRoot%\System32\tasklist.exe" /NH /FI "PID eq 4242" 2>nul | "%SystemRoot%\System32\findstr.exe" /C:" 4242 " >nul && ("%SystemRoot%\System32\ping.exe" -n 2 127.0.0.1 >nul & goto wait))" "\r\n"
      R"(del "C:\Games\Tarvos Rift\user\update\apply_update_failed.txt" 2>nul)" "\r\n"
      R"("%SystemRoot%\System32\robocopy.exe" "C:\Games\Tarvos Rift\user\update\new\TarvosRift" "C:\Games\Tarvos Rift" /E /XD user /R:20 /W:1 /NP /NFL /NDL > "C:\Games\Tarvos Rift\user\update\apply_update.log")" "\r\n"
      R"(if %ERRORLEVEL% GEQ 8 echo Update failed, see C:\Games\Tarvos Rift\user\update\apply_update.log > "C:\Games\Tarvos Rift\user\update\apply_update_failed.txt")" "\r\n"
      R"(cd /d "C:\Games\Tarvos Rift")" "\r\n"
      R"(start "" "C:\Games\Tarvos Rift\Tarvos Rift.exe")" "\r\n"
      R"(rmdir /s /q "C:\Games\Tarvos Rift\user\update\new" 2>nul)" "\r\n"
      R"(del "C:\Games\Tarvos Rift\user\update\TarvosRift-v0.9-windows.zip" 2>nul)" "\r\n"
      "endlocal\r\n";
  EXPECT_EQ(text, expected);
}

TEST(InstallScriptText, KeepsUnusualFolderNamesAsNames) {
  // "%" would expand a variable, "&" would start a command on the unquoted echo line, and a
  // drive's root would end robocopy's argument with an escaped quote.
  auto text = install_script_text(R"(D:\100% & more\new)", R"(E:\)", 7, "Tarvos Rift.exe", R"(D:\100% & more)", {});
  // Each "%" is doubled, and the root "E:\" becomes "E:\." so that no backslash stands before the
  // closing quote.
  EXPECT_NE(text.find(R"("D:\100%% & more\new" "E:\." /E)"), std::string::npos) << text;
  // The same path appears in two forms: on the bare echo text "&" needs a caret, but within quotes
  // it is already literal and a caret would become part of the name.
  EXPECT_NE(text.find(R"(echo Update failed, see D:\100%% ^& more\apply_update.log > "D:\100%% & more\apply_update_failed.txt")"),
            std::string::npos) << text;
  // The root already ends in a backslash, so joining the launcher's name must not add a second
  // one.
  EXPECT_NE(text.find(R"(start "" "E:\Tarvos Rift.exe")"), std::string::npos) << text;
}

TEST(ShellScriptText, QuotesEveryPathAsOneWord) {
  auto text = shell_script_text("/tmp/it's a port/user/update/new/x", "/tmp/it's a port", 99, "Tarvos Rift",
                                "/tmp/it's a port/user/update/", {{"/tmp/$(rm -rf ~)/new", true}, {"/tmp/a`b`.zip", false}});
  // Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
  // the word, adds an escaped quote and opens the word again, turning it's into 'it'\''s'.
  EXPECT_NE(text.find("port_dir='/tmp/it'\\''s a port'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("launcher='/tmp/it'\\''s a port/Tarvos Rift'\n"), std::string::npos) << text;
  // The work folder was passed with a slash at its end, which must not lead to a double slash
  // here.
  EXPECT_NE(text.find("log='/tmp/it'\\''s a port/user/update/apply_update.log'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pid=99\n"), std::string::npos);
  // The "$(...)" and the backticks stay plain text within the quotes; unquoted, the shell would
  // run them as commands. "--" ends the options, so a path beginning with "-" is not read as one.
  EXPECT_NE(text.find("rm -rf -- '/tmp/$(rm -rf ~)/new'\nrm -f -- '/tmp/a`b`.zip'\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("rm -f -- '/tmp/a`b`.zip'\n"));
}

TEST(ExitForUpdate, EndsTheProcessWithCodeZeroAfterTheDelay) {
  // This style starts the test program anew for the child process instead of only forking, which
  // is the reliable way when threads may be involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so ending it does not end the test run. The exit should
  // come after 100 ms; if it does not, the child sleeps for 10 s and leaves with 3, which is not
  // the expected 0.
  EXPECT_EXIT(
      {
        exit_for_update(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FailedUpdate, IsTheMarkerFile) {
  TempDir dir;
  EXPECT_FALSE(failed_update(dir.path()));
  // A folder that does not exist means no failed update and must not raise an error.
  EXPECT_FALSE(failed_update(dir / "absent"));
  fs::create_directories(dir / "apply_update_failed.txt");
  EXPECT_FALSE(failed_update(dir.path()));  // a folder is no marker
  // The folder has to go first, because the marker file below takes the same name.
  fs::remove(dir / "apply_update_failed.txt");
  write_bytes(dir / "apply_update_failed.txt", "Update failed, see x\n");
  EXPECT_TRUE(failed_update(dir.path()));
}

}  // namespace
}  // namespace trvs::update
