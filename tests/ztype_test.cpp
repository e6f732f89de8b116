// ztype: files typed through the console with ANSI on; the final screen as
// text on standard output (standard error is no terminal here) and as HTML.
#include <gtest/gtest.h>

#include <string>

#include "testdirs.h"

TEST(Ztype, ColouredTextReachesTheHtmlPageAndStandardOutput) {
  TempDir dir;
  writeFile(dir.path("hello.ans"), "\x1b[1;33;44mHello\x1b[0m plain\r\nnext");
  RunResult r = runCommand({toolPath("ztype"), "--html", dir.path("out.html"), dir.path("hello.ans")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Hello plain\nnext\n");
  std::string page = readFile(dir.path("out.html"));
  EXPECT_NE(page.find("<span style=\"color:#FFFF55;background:#0000AA\">Hello</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<span style=\"color:#AAAAAA;background:#000000\"> plain"), std::string::npos);
  EXPECT_EQ(page.rfind("</html>\n"), page.size() - 8);
  // 25 rows of 80 cells.
  std::size_t rows = 0;
  for (std::size_t at = page.find("</span>\n"); at != std::string::npos;
       at = page.find("</span>\n", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 25u);
}

TEST(Ztype, GlyphsBlinkEscapingAndTheDosEndOfFile) {
  TempDir dir;
  writeFile(dir.path("art.ans"), std::string("\x1b[5;31m<\x01&\xdb>\x1b[0m\x1a hidden trailer"));
  RunResult r = runCommand({toolPath("ztype"), "--html", dir.path("art.html"), dir.path("art.ans")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<\u263A&\u2588>\n");
  std::string page = readFile(dir.path("art.html"));
  EXPECT_NE(page.find("class=\"blink\" style=\"color:#AA0000;background:#000000\">&lt;\u263A&amp;"
                      "\u2588&gt;</span>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("hidden"), std::string::npos);
}

TEST(Ztype, FilesFollowOneAnotherOnTheSameScreen) {
  TempDir dir;
  writeFile(dir.path("a.txt"), "\x1b[2J\x1b[3;5Hfirst ");
  writeFile(dir.path("b.txt"), "second\x1b[1;1HX");
  RunResult r = runCommand({toolPath("ztype"), dir.path("a.txt"), dir.path("b.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "X\n\n    first second\n");
}

TEST(Ztype, Failures) {
  TempDir dir;
  writeFile(dir.path("ok.txt"), "ok");
  RunResult none = runCommand({toolPath("ztype")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("ZTYPE: ", 0), 0u) << none.err;
  EXPECT_EQ(none.out, "");

  RunResult missing = runCommand({toolPath("ztype"), dir.path("ok.txt"), dir.path("nope.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "ZTYPE: cannot open " + dir.path("nope.txt") + "\n");
  EXPECT_EQ(missing.out, "");

  RunResult html = runCommand({toolPath("ztype"), "--html", dir.path("no/such/dir.html"),
                               dir.path("ok.txt")});
  EXPECT_EQ(html.status, 1);
  EXPECT_EQ(html.err.rfind("ZTYPE: cannot create ", 0), 0u) << html.err;

  RunResult dangling = runCommand({toolPath("ztype"), dir.path("ok.txt"), "--html"});
  EXPECT_EQ(dangling.status, 1);
  EXPECT_EQ(dangling.err.rfind("ZTYPE: ", 0), 0u);
}
