#include "test_support.h"

#include "system/file_lock.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zorbix {
namespace {

namespace fs = std::filesystem;

// Another process that takes the lock on the name and holds it until it is ended.
class OtherFollower {
  public:
    explicit OtherFollower(const std::string& universe) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        child = fork();
        if (child == 0) {
            close(ready[0]);
            pid_t holder = 0;
            std::string reason;
            char answer = LockFileOfOneRun(universe, holder, reason) == FileLock::Held ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char answer = 0;
        held = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    OtherFollower(const OtherFollower&) = delete;
    OtherFollower& operator=(const OtherFollower&) = delete;
    ~OtherFollower() {
        End();
    }
    void End() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = -1;
        }
    }
    pid_t child = -1;
    bool held = false;
};

TEST(FileLockTest, ASecondFollowerLearnsWhichProcessHoldsTheUniverse) {
    std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/game.Unv", "");
    fs::create_symlink(dir + "/game.Unv", dir + "/link.Unv");
    struct Case {
        const char* name;
        std::string heldAs;
        std::string askedAs;
    };
    const Case cases[] = {
        {"the same name", dir + "/game.Unv", dir + "/game.Unv"},
        {"through a link", dir + "/link.Unv", dir + "/game.Unv"},
        {"by another path", dir + "/game.Unv",
         dir + "/../" + fs::path(dir).filename().string() + "/game.Unv"},
        {"a universe not yet saved", dir + "/new.Unv", dir + "/new.Unv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherFollower other(c.heldAs);
        ASSERT_TRUE(other.held);
        pid_t holder = 0;
        std::string reason;
        EXPECT_EQ(LockFileOfOneRun(c.askedAs, holder, reason), FileLock::HeldByOther);
        EXPECT_EQ(holder, other.child);
        // A run that dies holds nothing any more, whatever it left behind.
        other.End();
        EXPECT_EQ(LockFileOfOneRun(c.askedAs, holder, reason), FileLock::Held) << reason;
        UnlockFileOfOneRun();
    }
    // Nothing is left beside the universe once the lock is given up.
    EXPECT_FALSE(fs::exists(dir + "/.game.Unv.lock"));
}

TEST(FileLockTest, OtherUniversesOfTheFolderAreNotHeld) {
    std::string dir = test::MakeTempDir();
    OtherFollower other(dir + "/one.Unv");
    ASSERT_TRUE(other.held);
    pid_t holder = 0;
    std::string reason;
    EXPECT_EQ(LockFileOfOneRun(dir + "/two.Unv", holder, reason), FileLock::Held);
    UnlockFileOfOneRun();
}

TEST(FileLockTest, AFolderWhereNoLockCanBeMadeLeavesTheRunUnguarded) {
    pid_t holder = 0;
    std::string reason;
    EXPECT_EQ(LockFileOfOneRun("/proc/game.Unv", holder, reason), FileLock::Unavailable);
    EXPECT_FALSE(reason.empty());
}

} // namespace
} // namespace zorbix
