/*
 * Checks the matching of names against patterns on plain strings, then the search of a real folder
 * that uses such patterns. The second test fills a temporary folder with files, links, a subfolder
 * and a pipe, and compares the names found, order included.
 */
#include "test_support.h"

#include "system/directory_search.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zorbix {
namespace {

TEST(DirectorySearch, WildcardMatch) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A dot in a pattern must be there in the name, so "GAME." does not match "GAME"; the pattern
    // "*.*" is the exception and takes "README". "*" may stand for nothing, but "?" needs a
    // character.
    const Case cases[] = {
        {"*.Zbx", "game.Zbx", true},
        {"*.Zbx", "GAME.ZBX", true},
        {"*.Zbx", "game.zbx", true},
        {"*.Zbx", ".Zbx", true},
        {"*.Zbx", "game.Zbx.old", false},
        {"*.Zbx", "game.Zb", false},
        {"GAME.Zbx", "game.zbx", true},
        {"GAME.", "GAME.", true},
        {"GAME.", "GAME", false},
        {"GAME.", "GAME.Zbx", false},
        {"GAME.LOG", "GAME.LOG", true},
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.*.*", "a.b", false}, // only the whole pattern "*.*" is special
        {"x*.*", "xyz", false},
        {"*", "anything at all", true},
        {"?.Zbx", "a.Zbx", true},
        {"?.Zbx", "ab.Zbx", false},
        {"?.Zbx", ".Zbx", false},
        {"g??e*", "game1", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYYcZ", false},
        {"*ab", "aab", true},
        {"**x", "x", true},
        {"[a].Zbx", "[a].Zbx", true}, // brackets, backslashes are plain characters
        {"[a].Zbx", "a.Zbx", false},
        {"a\\*", "a\\bc", true},
        {"a\\*", "abc", false},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
        {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", false}, // only ASCII letters fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches)
            << "pattern " << c.pattern << ", name " << c.name;
    }
}

TEST(DirectorySearch, FindsRegularFilesInByteOrder) {
    namespace fs = std::filesystem;
    std::string dir = test::MakeTempDir();
    for (const char* name :
         {"b.Zbx", "A.zbx", "B2.ZBX", "c.Zbx", ".hidden.Zbx", "d.txt", "\xc3\xa9.Zbx"}) {
        test::WriteFile(dir + "/" + name, "x");
    }
    // From here on the names fit "*.Zbx", but only link.Zbx leads to a regular file, so it alone
    // is to be found.
    fs::create_directory(dir + "/folder.Zbx");
    fs::create_symlink("c.Zbx", dir + "/link.Zbx");
    fs::create_symlink("missing.Zbx", dir + "/dangling.Zbx");
    fs::create_directory_symlink("folder.Zbx", dir + "/folderlink.Zbx");
    ASSERT_EQ(mkfifo((dir + "/pipe.Zbx").c_str(), 0600), 0);

    // Byte order puts capitals before small letters and c3 last. The hidden file is left out
    // although "*" could match its start.
    EXPECT_EQ(FindMatchingFiles(dir, "*.Zbx"),
              (std::vector<std::string>{"A.zbx", "B2.ZBX", "b.Zbx", "c.Zbx", "link.Zbx",
                                        "\xc3\xa9.Zbx"}));
    // "?" takes one byte, so the two-byte é does not fit.
    EXPECT_EQ(FindMatchingFiles(dir + "/", "?.zbx"),
              (std::vector<std::string>{"A.zbx", "b.Zbx", "c.Zbx"}));
    // The six names found first, and d.txt.
    EXPECT_EQ(FindMatchingFiles(dir, "*.*").size(), 7u);
    EXPECT_EQ(FindMatchingFiles(dir, "none.Zbx"), std::vector<std::string>{});
    // A folder that cannot be listed gives an empty result.
    EXPECT_EQ(FindMatchingFiles(dir + "/missing", "*"), std::vector<std::string>{});
    EXPECT_EQ(FindMatchingFiles(dir + "/d.txt", "*"), std::vector<std::string>{});
}

} // namespace
} // namespace zorbix
