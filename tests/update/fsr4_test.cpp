// The FSR 4 file set and its download, against the loopback test server standing in for the
// outside source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "fixtures/http_server.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "update/fsr4.hpp"

namespace trvs::test {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::pair<int, int>>;

// The counts follow from the layout: 3 shared files, then for each model 3 files of its own and,
// for each of the 2 tiers, a pre, a post and 12 passes. That is 3 + 2 * 14 = 31 files a model, and
// 3 + 6 * 31 = 189. The set built from the names has the same size, so no name occurs twice.
TEST(Fsr4Files, TheSetInItsOrder) {
  const auto& names = fsr4::files();
  ASSERT_EQ(names.size(), 189u);
  EXPECT_EQ(names.front(), "LICENSE-FSR4-v07.txt");
  EXPECT_EQ(names.back(), "fsr4_model_v07_i8_drs_2160_pass12.spv");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 189u);
  const std::vector<std::string> start(names.begin(), names.begin() + 9);
  EXPECT_EQ(start, (std::vector<std::string>{
                       "LICENSE-FSR4-v07.txt", "rcas.spv", "spd_auto_exposure.spv",
                       "fsr4_model_v07_i8_native_initializers.bin", "fsr4_model_v07_i8_native_pre_weights.bin",
                       "fsr4_model_v07_i8_native_shader_manifest.json", "fsr4_model_v07_i8_native_1080_pre.spv",
                       "fsr4_model_v07_i8_native_1080_post.spv", "fsr4_model_v07_i8_native_1080_pass1.spv"}));
  // Index 6 is the first file of tier 1080, so its 14 files end at 19 and those of 2160 fill 20 to
  // 33. The next model starts at 3 + 31 = 34.
  EXPECT_EQ(names[19], "fsr4_model_v07_i8_native_1080_pass12.spv");
  EXPECT_EQ(names[20], "fsr4_model_v07_i8_native_2160_pre.spv");
  EXPECT_EQ(names[33], "fsr4_model_v07_i8_native_2160_pass12.spv");
  EXPECT_EQ(names[34], "fsr4_model_v07_i8_quality_initializers.bin");
  EXPECT_EQ(fsr4::MODELS.front(), "native");
  EXPECT_EQ(fsr4::MODELS.back(), "drs");
  EXPECT_EQ(fsr4::TIERS, (std::array<std::string_view, 2>{"1080", "2160"}));
}

// The bytes differ for each name, so a file saved under another's name shows up in a comparison.
std::string content(const std::string& name) { return "bytes of " + name; }

// A source serving the whole set under /fsr4/, named to the module through the environment.
class Fsr4Download : public ::testing::Test {
 protected:
  // The old value is kept as an optional, so that a variable that was unset stays distinct from
  // one that was set. The environment belongs to the whole process, and TearDown must put it back
  // for later tests.
  void SetUp() override {
    if (const char* old = std::getenv("TRVS_FSR4_BASE")) old_base_ = old;
    for (const std::string& name : fsr4::files()) server_.serve("/fsr4/" + name, HttpReply{.body = content(name)});
    test::set_env("TRVS_FSR4_BASE", server_.url("/fsr4/"));
  }
  void TearDown() override {
    test::set_env("TRVS_FSR4_BASE", old_base_);
  }

  // Appends to calls without clearing it, so a test that downloads twice clears it in between. The
  // result is the number of files fetched in this run.
  int download(const fs::path& folder, Calls& calls) {
    return fsr4::download(folder, [&](int done, int total) { calls.emplace_back(done, total); });
  }
  // Keeps the order of names, because the comparison with the server's request log checks order as
  // well as content.
  std::vector<std::string> paths(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& name : names) out.push_back("/fsr4/" + name);
    return out;
  }
  // Writes straight to disk, so the server's request log stays empty.
  void fill(const fs::path& folder) const {
    for (const std::string& name : fsr4::files()) write_bytes(folder / name, content(name));
  }

  HttpServer server_;
  TempDir dir_;

 private:
  std::optional<std::string> old_base_;
};

TEST_F(Fsr4Download, EmptyOrAbsentFolderGetsTheWholeSetInOrder) {
  const auto& names = fsr4::files();
  fs::create_directories(dir_ / "empty");
  // The second folder lacks its parent too, so the download has to create both levels.
  for (const fs::path& folder : {dir_ / "empty", dir_ / "absent" / "fsr4_shaders"}) {
    SCOPED_TRACE(folder.string());
    // The server's log runs on through both rounds; this offset cuts off the requests of the
    // earlier one.
    const std::size_t before = server_.requests().size();
    EXPECT_EQ(fsr4::missing(folder), names);

    Calls calls;
    EXPECT_EQ(download(folder, calls), 189);

    Calls expected;
    for (int i = 1; i <= 189; ++i) expected.emplace_back(i, 189);
    EXPECT_EQ(calls, expected);
    const auto requests = server_.requests();
    EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()), paths(names));
    EXPECT_EQ(server_.last_headers("/fsr4/rcas.spv").at("user-agent"), "trvs-launcher");
    for (const std::string& name : names) ASSERT_EQ(read_bytes(folder / name), content(name)) << name;
    EXPECT_TRUE(fsr4::missing(folder).empty());
    // A file arrives under its name plus ".part" and takes its final name once complete, so none
    // of these may remain.
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_NE(entry.path().extension(), ".part");
  }
}

TEST_F(Fsr4Download, FullFolderFetchesNothing) {
  fill(dir_.path());
  Calls calls;
  EXPECT_EQ(download(dir_.path(), calls), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Fsr4Download, EmptyFilesAreFetchedAgainAndLeftoverPartsOverwritten) {
  const auto& names = fsr4::files();
  fill(dir_.path());
  write_bytes(dir_ / names[5], "");                                  // empty: missing
  write_bytes(dir_ / (names[5] + ".part"), std::string(5000, 'x'));  // longer than the real file
  write_bytes(dir_ / (names[7] + ".part"), "leftover");              // beside a present file
  fs::remove(dir_ / names[9]);
  fs::create_directories(dir_ / names[9]);                           // a folder is not a file

  // names[7] is not listed: a leftover part does not make a complete file count as missing.
  EXPECT_EQ(fsr4::missing(dir_.path()), (std::vector<std::string>{names[5], names[9]}));
  // The folder has to go before the download, which needs that name for a file. The list stays the
  // same, as a folder and nothing at all count alike.
  fs::remove(dir_ / names[9]);
  EXPECT_EQ(fsr4::missing(dir_.path()), (std::vector<std::string>{names[5], names[9]}));

  Calls calls;
  EXPECT_EQ(download(dir_.path(), calls), 2);
  // The total is the number of missing files, 2, not the 189 of the whole set.
  EXPECT_EQ(calls, (Calls{{1, 2}, {2, 2}}));
  EXPECT_EQ(server_.requests(), paths({names[5], names[9]}));
  EXPECT_EQ(read_bytes(dir_ / names[5]), content(names[5]));
  EXPECT_FALSE(fs::exists(dir_ / (names[5] + ".part")));
  EXPECT_TRUE(fsr4::missing(dir_.path()).empty());
}

TEST_F(Fsr4Download, FailureMidwayKeepsWhatCameAndTheNextRunFetchesTheRest) {
  const auto& names = fsr4::files();
  // Index 49 is the 50th file, so 49 files arrive before the error.
  server_.serve("/fsr4/" + names[49], HttpReply{.status = 500, .body = "broken"});
  Calls calls;
  try {
    download(dir_.path(), calls);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 500"), std::string::npos) << e.what();
  }
  // Progress is reported only after a file is finished, so the failed one adds no call.
  EXPECT_EQ(calls.size(), 49u);
  EXPECT_EQ(calls.back(), std::make_pair(49, 189));
  for (int i = 0; i < 49; ++i) EXPECT_EQ(read_bytes(dir_ / names[i]), content(names[i]));
  // The failed file never gets its final name. That is why missing() still lists it and the next
  // run asks for it again.
  EXPECT_TRUE(fs::exists(dir_ / (names[49] + ".part")));
  EXPECT_FALSE(fs::exists(dir_ / names[49]));
  const std::vector<std::string> rest(names.begin() + 49, names.end());
  EXPECT_EQ(fsr4::missing(dir_.path()), rest);

  server_.serve("/fsr4/" + names[49], HttpReply{.body = content(names[49])});
  const std::size_t before = server_.requests().size();
  calls.clear();
  // 189 - 49 = 140 files are left, and progress counts from 1 again with that as its total.
  EXPECT_EQ(download(dir_.path(), calls), 140);
  EXPECT_EQ(calls.front(), std::make_pair(1, 140));
  EXPECT_EQ(calls.back(), std::make_pair(140, 140));
  const auto requests = server_.requests();
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()), paths(rest));
  EXPECT_EQ(read_bytes(dir_ / names[49]), content(names[49]));
  EXPECT_FALSE(fs::exists(dir_ / (names[49] + ".part")));
  EXPECT_TRUE(fsr4::missing(dir_.path()).empty());
}

// A successful download does not prove the set complete: an empty reply counts as fetched, yet
// missing() goes by size and lists the file again.
TEST_F(Fsr4Download, EmptyBodyIsWrittenAndStillMissing) {
  const auto& names = fsr4::files();
  fill(dir_.path());
  fs::remove(dir_ / names[0]);
  server_.serve("/fsr4/" + names[0], HttpReply{.body = ""});
  Calls calls;
  EXPECT_EQ(download(dir_.path(), calls), 1);
  EXPECT_TRUE(fs::is_regular_file(dir_ / names[0]));
  EXPECT_EQ(fs::file_size(dir_ / names[0]), 0u);
  EXPECT_EQ(fsr4::missing(dir_.path()), (std::vector<std::string>{names[0]}));
}

TEST_F(Fsr4Download, ExceptionFromProgressStopsAfterThatFile) {
  const auto& names = fsr4::files();
  struct Enough {};
  // The callback runs once the third file is in place, so 189 - 3 = 186 stay missing and no fourth
  // request goes out. Enough has no base class, and it must reach the caller unchanged.
  EXPECT_THROW(fsr4::download(dir_.path(), [](int done, int) { if (done == 3) throw Enough{}; }), Enough);
  EXPECT_EQ(server_.requests(), paths({names[0], names[1], names[2]}));
  EXPECT_EQ(fsr4::missing(dir_.path()).size(), 186u);
}

TEST_F(Fsr4Download, FolderThatCannotBeMadeIsAnIoError) {
  write_bytes(dir_ / "file", "x");
  // A regular file stands where the parent folder should be, so creating the folder fails before
  // anything is requested.
  EXPECT_THROW(fsr4::download(dir_ / "file" / "fsr4_shaders"), IoError);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Fsr4Download, TheEnvironmentNamesTheSource) {
  EXPECT_EQ(fsr4::base(), server_.url("/fsr4/"));
  test::set_env("TRVS_FSR4_BASE", "");  // empty counts as unset: the build's setting
  // base() reads the environment at each call, so a change takes effect at once.
  const std::string built = fsr4::base();
  test::set_env("TRVS_FSR4_BASE", std::nullopt);
  EXPECT_EQ(fsr4::base(), built);
  // The checks below hold only for a build without a source of its own. TearDown still runs after
  // a skip.
  if (!built.empty()) GTEST_SKIP() << "this build names a source: " << built;

  // Nothing to fetch needs no source; something to fetch says plainly that none is set.
  fill(dir_.path());
  EXPECT_EQ(fsr4::download(dir_.path()), 0);
  fs::remove(dir_ / fsr4::files()[3]);
  try {
    fsr4::download(dir_.path());
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("no download source for the FSR 4 files"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace trvs::test
