#include "test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace zorbix {
namespace {

// The SYNOPSIS section of a manual page as the reader sees it: one line per form, the font
// macros (.B, .RI, .BR) resolved and troff's escaped minus made a plain one.
std::vector<std::string> RenderSynopsis(const std::string& page) {
    std::vector<std::string> lines;
    std::string current;
    bool inSynopsis = false;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH")) {
            inSynopsis = line == ".SH SYNOPSIS";
            continue;
        }
        if (!inSynopsis) {
            continue;
        }
        if (line == ".br") {
            lines.push_back(current);
            current.clear();
            continue;
        }
        std::size_t blank = line.find(' ');
        std::string macro = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        // Words of .B are joined by blanks; the alternating macros join theirs directly,
        // and a quoted word keeps its blanks.
        std::vector<std::string> words;
        for (std::size_t at = 0; at < rest.size();) {
            if (rest[at] == ' ') {
                ++at;
            } else if (rest[at] == '"') {
                std::size_t close = rest.find('"', at + 1);
                words.push_back(rest.substr(at + 1, close - at - 1));
                at = close + 1;
            } else {
                std::size_t end = rest.find(' ', at);
                end = end == std::string::npos ? rest.size() : end;
                words.push_back(rest.substr(at, end - at));
                at = end;
            }
        }
        std::string text;
        for (const std::string& word : words) {
            if (macro == ".B" && !text.empty()) {
                text += ' ';
            }
            text += word;
        }
        for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) {
            text.replace(at, 2, "-");
        }
        if (!current.empty()) {
            current += ' '; // filled text: one input line follows another after a blank
        }
        current += text;
    }
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}

// The forms that --help shows: its first line after "Usage: " and the lines below it that
// are indented as far.
std::vector<std::string> HelpSynopsis(const std::string& help) {
    const std::string usage = "Usage: ";
    std::vector<std::string> lines;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        if (lines.empty() && line.starts_with(usage)) {
            lines.push_back(line.substr(usage.size()));
        } else if (!lines.empty() && line.starts_with(std::string(usage.size(), ' '))) {
            lines.push_back(line.substr(usage.size()));
        } else if (!lines.empty()) {
            break;
        }
    }
    return lines;
}

TEST(InstallTest, HelpShowsTheSynopsisOfTheManualPage) {
    std::string page = test::ReadFile(std::string(ZORBIX_SOURCE_DIR) + "/doc/zorbix.1.in");
    std::vector<std::string> synopsis = RenderSynopsis(page);
    // The two pictures, the export, the follow, the served page and the questions are forms
    // of their own.
    ASSERT_EQ(synopsis.size(), 8u);
    test::RunResult help = test::RunProgram({"--help"}, "", test::MakeTempDir());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(HelpSynopsis(help.output), synopsis);
}

// Installs the build into the prefix the way the README says, stripped.
test::ShellResult Install(const std::string& prefix) {
    return test::RunShell("'" ZORBIX_CMAKE_COMMAND "' --install '" ZORBIX_BUILD_DIR
                          "' --strip --prefix '" +
                          prefix + "' 2>&1");
}

// The names of the sections of an executable, as readelf lists them.
std::string SectionNames(const std::string& path) {
    return test::RunShell("readelf --section-headers --wide '" + path + "'").output;
}

TEST(InstallTest, InstallsTheProgramStrippedItsManualAndTheSamples) {
    namespace fs = std::filesystem;
    std::string prefix = test::MakeTempDir() + "/usr";
    test::ShellResult install = Install(prefix);
    ASSERT_EQ(install.status, 0) << install.output;

    std::vector<std::string> installed;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) {
            installed.push_back(fs::relative(entry.path(), prefix).string());
        }
    }
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed,
              (std::vector<std::string>{"bin/zorbix", "share/doc/zorbix/changelog.gz",
                                        "share/doc/zorbix/copyright", "share/man/man1/zorbix.1.gz",
                                        "share/zorbix/sample.Unv", "share/zorbix/sample.Zbx"}));

    fs::perms mode = fs::status(prefix + "/bin/zorbix").permissions();
    EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none);
    // The build keeps its symbols and debug information; the installed program has none.
    ASSERT_THAT(SectionNames(ZORBIX_BINARY), testing::HasSubstr(" .symtab "));
    std::string sections = SectionNames(prefix + "/bin/zorbix");
    EXPECT_THAT(sections, testing::HasSubstr(" .text "));
    EXPECT_THAT(sections, testing::Not(testing::HasSubstr(" .symtab ")));
    EXPECT_THAT(sections, testing::Not(testing::HasSubstr(" .debug")));

    for (const char* sample : {"sample.Unv", "sample.Zbx"}) {
        SCOPED_TRACE(sample);
        std::string copy = test::ReadFile(prefix + "/share/zorbix/" + sample);
        EXPECT_FALSE(copy.empty());
        EXPECT_EQ(copy, test::ReadFile(test::SamplePath(sample)));
    }

    // The installed program runs the manual's first example and ends as File, Quit says.
    std::string work = test::MakeTempDir();
    test::ShellResult run = test::RunShell("cd '" + work + "' && cp '" + prefix +
                                           "/share/zorbix/'sample.* . && printf 10n | '" + prefix +
                                           "/bin/zorbix' sample.Unv sample.Zbx");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("Loading Universe from sample.Unv.\n"), std::string::npos);
    EXPECT_NE(run.output.find("Loading Journal from sample.Zbx.\n"), std::string::npos);
    EXPECT_TRUE(run.output.ends_with("     Thank you for using Zorbix.\n"));
    test::ShellResult version = test::RunShell("'" + prefix + "/bin/zorbix' --version");
    EXPECT_EQ(version.output, "zorbix " ZORBIX_VERSION "\n");
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(InstallTest, TheManualNamesTheSampleFolderOfEachPrefix) {
    const std::string top = test::MakeTempDir();
    for (const std::string& prefix : {top + "/usr", top + "/opt/zorbix", top + "/home/me/.local"}) {
        SCOPED_TRACE(prefix);
        test::ShellResult install = Install(prefix);
        ASSERT_EQ(install.status, 0) << install.output;
        const std::string gzipped = prefix + "/share/man/man1/zorbix.1.gz";
        // gzip -n: no name and no time stamp in the header, so that a build is repeatable.
        std::string header = test::ReadFile(gzipped).substr(0, 10);
        ASSERT_EQ(header.size(), 10u);
        EXPECT_EQ(header.substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(header[3] & 0x08, 0) << "the original file name is stored";
        EXPECT_EQ(header.substr(4, 4), std::string(4, '\0')) << "a time stamp is stored";

        std::string page = test::RunShell("gzip -dc '" + gzipped + "'").output;
        EXPECT_THAT(page, testing::HasSubstr("\n.I " + prefix + "/share/zorbix/\n"));
        EXPECT_THAT(page, testing::HasSubstr("\ncp " + prefix + "/share/zorbix/sample.* .\n"));
        // Nowhere another folder: every sample folder the page names is this prefix's.
        EXPECT_EQ(Count(page, "/share/zorbix"), Count(page, prefix + "/share/zorbix"));
        EXPECT_THAT(page, testing::HasSubstr("\"zorbix " ZORBIX_VERSION "\""));
        EXPECT_THAT(page, testing::Not(testing::ContainsRegex("@[A-Z_]+@")));
    }
}

} // namespace
} // namespace zorbix
