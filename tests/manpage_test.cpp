// The manual pages in man/: one for every command, each rendered by groff
// and checked by mandoc without a single warning, none wider than a
// terminal of 80 columns, and each naming every option its command's
// usage text offers.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "testdirs.h"

namespace {

// The commands: tool/NAME.cpp and examples/NAME.cpp.
std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const char *folder : {"tool", "examples"}) {
    for (const auto &entry : std::filesystem::directory_iterator(sourcePath(folder))) {
      if (entry.path().extension() == ".cpp") names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string pagePath(const std::string &name) { return sourcePath("man/" + name + ".1"); }

std::vector<std::string> pagePaths() {
  std::vector<std::string> pages;
  for (const auto &entry : std::filesystem::directory_iterator(sourcePath("man"))) {
    if (entry.path().extension() == ".1") pages.push_back(entry.path().string());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The options a usage text names: words beginning with one or two dashes
// and a letter, standing at the start or after white space, a bracket, a
// bar or a parenthesis.
std::set<std::string> optionsIn(const std::string &usage) {
  std::set<std::string> options;
  for (std::size_t i = 0; i < usage.size(); ++i) {
    bool starts = i == 0 || std::isspace(static_cast<unsigned char>(usage[i - 1])) != 0 ||
                  std::strchr("[|(", usage[i - 1]) != nullptr;
    if (!starts || usage[i] != '-') continue;
    std::size_t j = i + (i + 1 < usage.size() && usage[i + 1] == '-' ? 2 : 1);
    if (j >= usage.size() || !letter(usage[j])) continue;
    while (j < usage.size() && (letter(usage[j]) || usage[j] == '-')) ++j;
    options.insert(usage.substr(i, j - i));
    i = j - 1;
  }
  return options;
}

// How a page's source writes an option: each dash as "\-".
std::string inRoff(const std::string &option) {
  std::string written;
  for (char c : option) written += c == '-' ? std::string("\\-") : std::string(1, c);
  return written;
}

TEST(ManPages, EveryCommandHasAPageWithTheUsualSections) {
  const std::vector<std::string> sections = {
      "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
      "FILES", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"};
  std::vector<std::string> names = commandNames();
  ASSERT_GE(names.size(), 5u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fileExists(pagePath(name))) << "no manual page man/" << name << ".1";
    std::string page = readFile(pagePath(name));
    EXPECT_EQ(page.rfind(".TH " + upper(name) + " 1 ", 0), 0u) << "the page must begin with its .TH line";
    EXPECT_NE(page.find("\"" + name + " 1.00\""), std::string::npos) << "the footer names the version";
    EXPECT_NE(page.find(".SH NAME\n" + name + " \\- "), std::string::npos);
    for (const std::string &section : sections) {
      EXPECT_NE(page.find("\n.SH " + section + "\n"), std::string::npos) << "no section " << section;
    }
  }
}

TEST(ManPages, GroffRendersEachWithoutAWarning) {
  std::string groff = requiredProgram("groff", "groff-base");
  ASSERT_FALSE(groff.empty());
  for (const std::string &page : pagePaths()) {
    SCOPED_TRACE(page);
    RunResult r = runCommand({groff, "-man", "-ww", "-z", page});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ManPages, MandocLintFindsNothing) {
  std::string mandoc = requiredProgram("mandoc", "mandoc");
  ASSERT_FALSE(mandoc.empty());
  for (const std::string &page : pagePaths()) {
    SCOPED_TRACE(page);
    RunResult r = runCommand({mandoc, "-T", "lint", "-W", "warning", page});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

// Rendered as man does for a terminal of 80 columns (a line length of 78),
// no line runs past the edge: filled text wraps, but examples do not.
TEST(ManPages, FitATerminalOf80Columns) {
  std::string groff = requiredProgram("groff", "groff-base");
  ASSERT_FALSE(groff.empty());
  for (const std::string &page : pagePaths()) {
    SCOPED_TRACE(page);
    RunResult r = runCommand({groff, "-man", "-Tascii", "-P-cbou", "-rLL=78n", "-ww", page});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("SYNOPSIS"), std::string::npos);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u) << line;
  }
}

// Run without arguments, each command prints its usage; every option it
// names there is described in the command's page.
TEST(ManPages, DescribeEveryOptionOfTheUsageText) {
  std::set<std::string> seen;
  for (const char *name : {"zunpak", "zpack", "ztype", "zmsg"}) {
    SCOPED_TRACE(name);
    RunResult r = runCommand({toolPath(name)});
    ASSERT_EQ(r.status, 1) << "no usage text without arguments";
    std::string usage = r.out + r.err;
    ASSERT_NE(usage, "");
    std::string page = readFile(pagePath(name));
    for (const std::string &option : optionsIn(usage)) {
      seen.insert(option);
      EXPECT_NE(page.find(inRoff(option)), std::string::npos)
          << "the page does not describe " << option << " of the usage text:\n" << usage;
    }
  }
  // The usage texts' own options are found, so the check above has work.
  for (const char *option : {"-b", "-l", "--html"}) EXPECT_EQ(seen.count(option), 1u) << option;
}

// The options a page lists in its OPTIONS section: the dashed words of the
// tag line after each ".TP", as the command line writes them.
std::set<std::string> optionsOfPage(const std::string &page) {
  std::set<std::string> options;
  std::size_t from = page.find("\n.SH OPTIONS\n");
  std::size_t to = page.find("\n.SH ", from + 1);
  std::istringstream lines(page.substr(from, to - from));
  std::string line;
  bool tag = false;
  while (std::getline(lines, line)) {
    if (tag) {
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\-") == 0) {
          plain += '-';
          ++i;
        } else {
          plain += line[i] == '"' ? ' ' : line[i];
        }
      }
      for (const std::string &option : optionsIn(plain)) options.insert(option);
    }
    tag = line == ".TP";
  }
  return options;
}

// Every option a page lists is one the command takes: named in its --help
// text, or --help and --version themselves, which answer with status 0.
TEST(ManPages, ListOnlyOptionsTheCommandTakes) {
  for (const char *name : {"zunpak", "zpack", "ztype", "zmsg"}) {
    SCOPED_TRACE(name);
    RunResult help = runCommand({toolPath(name), "--help"});
    ASSERT_EQ(help.status, 0);
    std::set<std::string> taken = optionsIn(help.out);
    RunResult usage = runCommand({toolPath(name)});
    for (const std::string &option : optionsIn(usage.out + usage.err)) taken.insert(option);
    std::set<std::string> listed = optionsOfPage(readFile(pagePath(name)));
    EXPECT_FALSE(listed.empty());
    for (const std::string &option : listed) {
      if (taken.count(option) != 0) continue;
      bool answers = (option == "--help" || option == "--version") &&
                     runCommand({toolPath(name), option}).status == 0;
      EXPECT_TRUE(answers) << "the page lists " << option << ", which the command does not name:\n"
                           << help.out;
    }
  }
}

// The options of zunpak and zpack, each with an entry of its own.
TEST(ManPages, ZunpakAndZpackListTheirOptions) {
  const std::pair<const char *, std::vector<std::string>> cases[] = {
      {"zunpak", {"-f", "-c", "-t", "--salvage", "-h", "--help", "--version"}},
      {"zpack", {"-b", "-f", "-c", "-h", "--help", "--version"}},
  };
  for (const auto &[name, options] : cases) {
    SCOPED_TRACE(name);
    std::string page = readFile(pagePath(name));
    std::set<std::string> listed = optionsOfPage(page);
    for (const std::string &option : options) EXPECT_EQ(listed.count(option), 1u) << option;
    EXPECT_NE(page.find(".TP\n.B \\-\\-\n"), std::string::npos) << "-- has no entry";
  }
}

}  // namespace
