/*
 * Opens five kinds of path, some of them not regular files, and checks both the answer and the
 * stream handed back, which must be set just when the answer is Opened.
 */
#include "test_support.h"

#include "system/regular_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace zorbix {
namespace {

TEST(RegularFileTest, OnlyARegularFileIsOpenedAndNothingWaits) {
    const std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/game.Zbx", "Sector  : 5\r\n");
    // A named pipe put where a journal was found: opening it for reading would wait for a
    // writer for ever.
    ASSERT_EQ(mkfifo((dir + "/pipe.Zbx").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/folder.Zbx");
    // A link counts as what it points to, so this one must open like the journal itself.
    std::filesystem::create_symlink(dir + "/game.Zbx", dir + "/link.Zbx");
    struct Case {
        std::string name;
        RegularFileOpening opening;
    };
    const Case cases[] = {
        {"game.Zbx", RegularFileOpening::Opened},
        {"link.Zbx", RegularFileOpening::Opened},
        {"pipe.Zbx", RegularFileOpening::NotRegularFile},
        {"folder.Zbx", RegularFileOpening::NotRegularFile},
        {"missing.Zbx", RegularFileOpening::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = nullptr;
        EXPECT_EQ(OpenRegularFile(dir + "/" + c.name, file), c.opening);
        EXPECT_EQ(file != nullptr, c.opening == RegularFileOpening::Opened);
        if (file != nullptr) {
            // Three bytes longer than the text and all zero, so the 13 bytes read are still
            // followed by an end of string.
            char text[16] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, file), 13u);
            EXPECT_EQ(std::string(text), "Sector  : 5\r\n");
            // An opened stream is the caller's to close.
            std::fclose(file);
        }
    }
}

} // namespace
} // namespace zorbix
