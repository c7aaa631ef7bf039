// The page as one HTML text: the style in place of its placeholder, each script file the page
// names inside its element, and the preview's state in front of the first script.
#include "web/page.hpp"

#include <gtest/gtest.h>

#include "fixtures/temp_dir.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::web {
namespace {

class PageHtml : public ::testing::Test {
 protected:
  test::TempDir dir;
  void write(const char* name, const std::string& text) { test::write_bytes(dir / name, text); }
  // The page holds the placeholder twice, once inside an HTML comment, and one.js holds the same
  // text in a string. A replacement run over the finished page would therefore change the script
  // and be noticed.
  void SetUp() override {
    write("index.html",
          "<style>/*STYLE*/</style><script src=\"one.js\"></script>\n"
          "<script src=\"page/two.js\"></script><!-- /*STYLE*/ -->");
    write("style.css", "body{color:red}");
    write("one.js", "go(\"/*STYLE*/\");");
    write("page/two.js", "more();");
  }
};

TEST_F(PageHtml, PutsTheStyleAndEachNamedScriptInPlaceSearchingOnlyThePagesOwnText) {
  EXPECT_EQ(page_html(std::nullopt, dir.path()),
            "<style>body{color:red}</style><script>go(\"/*STYLE*/\");</script>\n"
            "<script>more();</script><!-- body{color:red} -->");
}

TEST_F(PageHtml, APreviewStartsTheFirstScriptWithItsStateThatNoTextCanEnd) {
  // Left as it is, the "</script>" in the title would end the element early. Written as
  // "<\/script>" it reads the same to JavaScript but no longer closes anything for the HTML
  // parser.
  const nlohmann::ordered_json state = {{"lang", "es"}, {"title", "</script><b>Ñ"}};
  const std::string html = page_html(state, dir.path());
  EXPECT_NE(html.find("<script>window.TVR_PREVIEW = {\"lang\":\"es\",\"title\":\"<\\/script><b>Ñ\"};\ngo("),
            std::string::npos)
      << html;
  // Only the first script gets the state; the second starts with its own text.
  EXPECT_NE(html.find("<script>more();</script>"), std::string::npos) << html;
  EXPECT_EQ(html.find("</script><b>"), std::string::npos);
}

TEST_F(PageHtml, AMissingFileIsAnIoErrorNamingIt) {
  for (const char* name : {"index.html", "style.css", "page/two.js"}) {
    SCOPED_TRACE(name);
    // Writes the files again, as the round before removed one of them.
    SetUp();
    std::filesystem::remove(dir / name);
    try {
      page_html(std::nullopt, dir.path());
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find(path_text(dir / name)), std::string::npos) << e.what();
    }
  }
}

TEST_F(PageHtml, AScriptElementThatNamesAFileOtherwiseIsAFormatError) {
  for (const char* element : {"<script src=\"one.js\" defer></script>", "<script src=\"one.js\">", "<script src=\"one.js"}) {
    SCOPED_TRACE(element);
    // Replaces only the page and leaves one.js in the folder, so the error comes from the form of
    // the element and not from a missing file.
    write("index.html", std::string("<p>") + element);
    EXPECT_THROW(page_html(std::nullopt, dir.path()), FormatError);
  }
}

// The launcher's own page: every file it names is there, and it allows no outside loads.
TEST(PageFiles, TheLaunchersPageIsWholeAndAllowsNoOutsideLoads) {
  const auto index = read_file(page_folder() / "index.html");
  ASSERT_TRUE(index);
  // Checked in the raw file first: without a placeholder there, the later check that none is left
  // would pass even for a page without its style.
  EXPECT_NE(index->find("/*STYLE*/"), std::string::npos);
  EXPECT_NE(index->find("default-src 'none'"), std::string::npos);
  const std::string html = page_html(std::nullopt, page_folder());
  EXPECT_EQ(html.find("<script src="), std::string::npos);
  EXPECT_EQ(html.find("/*STYLE*/"), std::string::npos);
  EXPECT_NE(html.find("window.tvrPage"), std::string::npos);
}

}  // namespace
}  // namespace trvs::web
