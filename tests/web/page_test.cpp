// The page as one HTML text: the style and the script in place of their placeholders, and the
// preview's state in front of the script.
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
  void write(const char* name, const std::string& text) { replace_file(dir / name, text); }
  void SetUp() override {
    write("index.html", "<style>/*STYLE*/</style><script>/*SCRIPT*/</script><!-- /*STYLE*/ -->");
    write("style.css", "body{color:red}");
    write("app.js", "go();");
  }
};

TEST_F(PageHtml, PutsStyleAndScriptInPlaceOfEveryPlaceholder) {
  EXPECT_EQ(page_html(std::nullopt, dir.path()),
            "<style>body{color:red}</style><script>go();</script><!-- body{color:red} -->");
}

TEST_F(PageHtml, APreviewStartsTheScriptWithItsStateThatNoTextCanEnd) {
  const nlohmann::ordered_json state = {{"lang", "es"}, {"title", "</script><b>Ñ"}};
  const std::string html = page_html(state, dir.path());
  EXPECT_NE(html.find("<script>window.TVR_PREVIEW = {\"lang\":\"es\",\"title\":\"<\\/script><b>Ñ\"};\ngo();</script>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("</script><b>"), std::string::npos);
}

TEST_F(PageHtml, AMissingFileIsAnIoError) {
  std::filesystem::remove(dir / "app.js");
  EXPECT_THROW(page_html(std::nullopt, dir.path()), IoError);
}

TEST(PageFiles, TheStandInPageHasBothPlaceholdersAndAllowsNoOutsideLoads) {
  const auto html = read_file(page_folder() / "index.html");
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("/*STYLE*/"), std::string::npos);
  EXPECT_NE(html->find("/*SCRIPT*/"), std::string::npos);
  EXPECT_NE(html->find("default-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace trvs::web
