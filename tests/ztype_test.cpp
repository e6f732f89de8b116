// ztype: files typed through the console with ANSI on; the final screen as
// text on standard output (standard error is no terminal here) and as HTML,
// and drawn on pseudo-terminals of real sizes.
#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>

#include "support/termscreen.h"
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
  EXPECT_EQ(missing.err, "ZTYPE: cannot open " + dir.path("nope.txt") +
                             "\nZTYPE: No such file or directory\n");
  EXPECT_EQ(missing.out, "");

  RunResult html = runCommand({toolPath("ztype"), "--html", dir.path("no/such/dir.html"),
                               dir.path("ok.txt")});
  EXPECT_EQ(html.status, 1);
  EXPECT_EQ(html.err.rfind("ZTYPE: cannot create ", 0), 0u) << html.err;

  RunResult dangling = runCommand({toolPath("ztype"), dir.path("ok.txt"), "--html"});
  EXPECT_EQ(dangling.status, 1);
  EXPECT_EQ(dangling.err.rfind("ZTYPE: ", 0), 0u);
}

TEST(Ztype, ADashTypesStandardInput) {
  TempDir dir;
  writeFile(dir.path("after.txt"), " and a file");
  RunResult r = runCommand({toolPath("ztype"), "-", dir.path("after.txt")},
                           "\x1b[2;3Hfrom the pipe\x1b[1;32m!");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n  from the pipe! and a file\n");
}

TEST(Ztype, HelpAndVersionAnswerOnStandardOutput) {
  struct Case {
    const char *program;
    const char *option;
    const char *firstLine;
  };
  const Case cases[] = {
      {"ztype", "--help", "usage: ztype [--html FILE] [--mono] textfile...\n"},
      {"ztype", "--version", "ztype 1.00\n"},
      {"alertdemo", "--help", "usage: alertdemo [--help | --version]\n"},
      {"alertdemo", "--version", "alertdemo 1.00\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    RunResult r = runCommand({toolPath(c.program), c.option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, std::string(c.firstLine).size()), c.firstLine);
    if (std::string(c.option) == "--version") {
      EXPECT_EQ(r.out, c.firstLine);
    }
  }
}

// On the monochrome adapter blue text is underlined, 0x70 is reversed,
// bright is white, and black on black hides its text even from the rows
// written to standard output.
TEST(Ztype, MonoShowsTheMonochromeLooksInTheHtmlPage) {
  TempDir dir;
  writeFile(dir.path("mono.ans"),
            "\x1b[0;34mU\x1b[0;30;47mR\x1b[0;1;37mB\x1b[0;5;34mK\x1b[0;30mhid\x1b[0;1;30mden\x1b[0m.");
  RunResult r = runCommand({toolPath("ztype"), "--mono", "--html", dir.path("mono.html"),
                            dir.path("mono.ans")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "URBK      .\n");
  std::string page = readFile(dir.path("mono.html"));
  const char *spans[] = {
      "<span style=\"color:#AAAAAA;background:#000000;text-decoration:underline\">U</span>",
      "<span style=\"color:#000000;background:#AAAAAA\">R</span>",
      "<span style=\"color:#FFFFFF;background:#000000\">B</span>",
      "<span class=\"blink\" style=\"color:#AAAAAA;background:#000000;text-decoration:underline\">"
      "K</span>",
      "<span style=\"color:#000000;background:#000000\">hid</span>",
      "<span style=\"color:#000000;background:#000000\">den</span>",
  };
  for (const char *span : spans) EXPECT_NE(page.find(span), std::string::npos) << span;
}

// On a terminal the screen is drawn on standard error and the shell's
// prompt comes on the line after the output; the text rows go to standard
// output only when it is redirected.
TEST(Ztype, OnATerminalTheOutputStaysAndTheTextGoesToTheRedirection) {
  TempDir dir;
  writeFile(dir.path("demo.ans"),
            "\x1b[2J\x1b[1;33;44mA coloured line\x1b[0m\r\n\x1b[5;10Htext at 5;10");
  const std::string text = "A coloured line\n\n\n\n         text at 5;10\n";
  struct Case {
    int columns;
    int rows;
    bool outToPipe;
  };
  const Case cases[] = {{80, 24, true}, {80, 25, true}, {120, 40, true}, {60, 15, true},
                        {80, 24, false}, {80, 25, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                 (c.outToPipe ? " > pipe" : ""));
    PtyPair pty(c.columns, c.rows);
    ASSERT_GE(pty.slave, 0);
    PtyRun run = runOnPty(pty, {toolPath("ztype"), dir.path("demo.ans")}, c.outToPipe);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, c.outToPipe ? text : "");
    TermScreen screen(c.columns, c.rows);
    screen.feed(run.terminal);
    EXPECT_EQ(screen.outside, 0);
    EXPECT_EQ(screen.scrolls, 0);
    EXPECT_EQ(screen.rowText(0), "A coloured line");
    EXPECT_EQ(screen.rowText(4), "         text at 5;10");
    EXPECT_EQ(screen.cursorRow, 5);
    EXPECT_EQ(screen.cursorColumn, 0);
    EXPECT_TRUE(screen.cursorVisible);
    for (int row = 5; row < c.rows; ++row) EXPECT_EQ(screen.rowText(row), "") << row;
  }
}

namespace {

std::string hundredLines() {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "   \r\n";
  return text;
}

std::string linesFromTo(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace

// Redirected, the whole text reaches standard output: each row as it
// scrolls off the top, then the final screen's rows, trailing blanks
// trimmed.  Rows that scroll inside a region or a window are no rows
// that leave the screen.
TEST(Ztype, ARedirectedLongFileKeepsEveryLine) {
  TempDir dir;
  writeFile(dir.path("hundred.txt"), hundredLines());
  RunResult r = runCommand({toolPath("ztype"), dir.path("hundred.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, linesFromTo(1, 100));
  // A blank row that scrolls off is an empty line; one file follows another.
  writeFile(dir.path("gap.txt"), "top\r\n\r\n" + hundredLines());
  RunResult two = runCommand({toolPath("ztype"), dir.path("gap.txt"), dir.path("hundred.txt")});
  EXPECT_EQ(two.out, "top\n\n" + linesFromTo(1, 100) + linesFromTo(1, 100));
  // Inside a scroll region (rows 5-10) the rows that go are gone.
  writeFile(dir.path("region.ans"), "\x1b[2J\x1b[5;10r\x1b[10;1H" + hundredLines());
  RunResult region = runCommand({toolPath("ztype"), dir.path("region.ans")});
  EXPECT_EQ(region.out, "\n\n\n\n" + linesFromTo(96, 100));
}

TEST(Ztype, WritingTheScrolledRowsToAFullDeviceFails) {
  TempDir dir;
  writeFile(dir.path("hundred.txt"), hundredLines());
  RunResult r = runCommand({"/bin/sh", "-c", toolPath("ztype") + " " + dir.path("hundred.txt") +
                                                 " > /dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZTYPE: cannot write the screen to standard output\n");
}

// On a terminal of 80 x 25 the rows that scroll off go into the
// terminal's own scrollback: lines 1-76 there, 77-100 on the screen (the
// prompt's line at the end scrolls line 77 after them).
TEST(Ztype, OnATerminalTheScrolledRowsReachItsScrollback) {
  TempDir dir;
  writeFile(dir.path("hundred.txt"), hundredLines());
  for (bool outToPipe : {false, true}) {
    SCOPED_TRACE(outToPipe ? "> pipe" : "on the terminal");
    PtyPair pty(80, 25);
    ASSERT_GE(pty.slave, 0);
    PtyRun run = runOnPty(pty, {toolPath("ztype"), dir.path("hundred.txt")}, outToPipe);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    TermScreen screen(80, 25);
    screen.feed(run.terminal);
    EXPECT_EQ(screen.outside, 0);
    ASSERT_EQ(screen.scrollback.size(), 77u);
    for (int i = 0; i < 77; ++i) EXPECT_EQ(screen.scrollback[i], "line " + std::to_string(i + 1));
    for (int row = 0; row < 23; ++row)
      EXPECT_EQ(screen.rowText(row), "line " + std::to_string(row + 78)) << row;
    EXPECT_EQ(screen.cursorRow, 24);
    EXPECT_EQ(screen.rowText(23), "");
    EXPECT_EQ(run.out, outToPipe ? linesFromTo(1, 100) : "");
  }
}

// A terminal of another height shows the screen as before, drawn afresh
// after each scroll: the last 24 lines and no scrollback of them.
TEST(Ztype, OnATallerTerminalTheScreenIsRedrawn) {
  TempDir dir;
  writeFile(dir.path("hundred.txt"), hundredLines());
  PtyPair pty(120, 40);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runOnPty(pty, {toolPath("ztype"), dir.path("hundred.txt")}, false);
  ASSERT_TRUE(WIFEXITED(run.status));
  TermScreen screen(120, 40);
  screen.feed(run.terminal);
  EXPECT_EQ(screen.outside, 0);
  EXPECT_EQ(screen.scrolls, 0);
  for (int row = 0; row < 24; ++row)
    EXPECT_EQ(screen.rowText(row), "line " + std::to_string(row + 77)) << row;
  EXPECT_EQ(screen.cursorRow, 25);  // the prompt's line, after the cursor's
}
