/*
 * Checks a lock that lets one process at a time keep a universe file, using real processes because
 * the answers depend on who asks. A forked child takes the lock and reports over a pipe whether it
 * got it; the test process then asks for the same file and compares the process id and follow flag
 * it is told. For the opposite view, the program itself is started and its refusal names the test
 * process as keeper. The lock held by the test process is state shared by all the tests here, so
 * those that gain it give it up before they end.
 */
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
class OtherRun {
  public:
    explicit OtherRun(const std::string& universe, bool following = true) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        // If the fork fails, child stays -1 and no one writes to the pipe, so held ends up false.
        child = fork();
        if (child == 0) {
            close(ready[0]);
            LockHolder holder;
            std::string reason;
            char answer =
                LockFileOfOneRun(universe, following, holder, reason) == FileLock::Held ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            // The lock lasts only as long as its process, so the child sleeps here until End kills
            // it. Should a signal wake it, _exit leaves without running the test program's exit
            // handlers a second time.
            pause();
            _exit(0);
        }
        // With the parent's write end closed, a child that dies before answering gives the read an
        // end of file instead of blocking it for good.
        close(ready[1]);
        char answer = 0;
        held = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;
    ~OtherRun() {
        End();
    }
    // Returns only once the child is reaped, so the caller can claim the lock straight away.
    // Setting child to -1 makes the destructor's second call do nothing, and the test for a
    // positive id matters because kill with -1 would signal every process it may.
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

TEST(FileLockTest, ASecondRunLearnsWhichProcessKeepsTheUniverseByAnyOfItsNames) {
    std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/game.Unv", "");
    fs::create_symlink(dir + "/game.Unv", dir + "/link.Unv");
    fs::create_symlink("new.Unv", dir + "/dangling.Unv"); // a save would make new.Unv
    fs::create_directory(dir + "/real");
    fs::create_symlink(dir + "/real", dir + "/folder");
    struct Case {
        const char* name;
        std::string heldAs;
        std::string askedAs;
    };
    // Each pair names one file in two ways. For a dir of /tmp/ab the third asks for
    // /tmp/ab/../ab/game.Unv.
    const Case cases[] = {
        {"the same name", dir + "/game.Unv", dir + "/game.Unv"},
        {"through a link", dir + "/link.Unv", dir + "/game.Unv"},
        {"by another path", dir + "/game.Unv",
         dir + "/../" + fs::path(dir).filename().string() + "/game.Unv"},
        {"a universe not yet saved", dir + "/new.Unv", dir + "/new.Unv"},
        {"through a dangling link", dir + "/dangling.Unv", dir + "/new.Unv"},
        {"through a linked folder", dir + "/folder/u.Unv", dir + "/real/u.Unv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherRun other(c.heldAs);
        ASSERT_TRUE(other.held);
        LockHolder holder;
        std::string reason;
        EXPECT_FALSE(HoldsLockOf(c.askedAs));
        EXPECT_EQ(LockFileOfOneRun(c.askedAs, false, holder, reason), FileLock::HeldByOther);
        EXPECT_EQ(holder.process, other.child);
        // A run that dies holds nothing any more, whatever it left behind.
        other.End();
        EXPECT_EQ(LockFileOfOneRun(c.askedAs, false, holder, reason), FileLock::Held) << reason;
        // Taken under askedAs but checked under heldAs, so the names must match in this direction
        // too.
        EXPECT_TRUE(HoldsLockOf(c.heldAs));
        UnlockFileOfOneRun();
    }
    // Nothing is left beside the universe once the lock is given up.
    EXPECT_FALSE(fs::exists(dir + "/.game.Unv.lock"));
}

TEST(FileLockTest, TheHolderSaysWhetherItFollowsTheFile) {
    std::string dir = test::MakeTempDir();
    for (bool following : {true, false}) {
        SCOPED_TRACE(following ? "a follower" : "a run that only keeps it");
        OtherRun other(dir + "/game.Unv", following);
        ASSERT_TRUE(other.held);
        for (bool askingToFollow : {true, false}) {
            // Made afresh for each question, so follows cannot be left over from the one before.
            // It must match the keeper's flag, whatever the asker wants for itself.
            LockHolder holder;
            std::string reason;
            EXPECT_EQ(LockFileOfOneRun(dir + "/game.Unv", askingToFollow, holder, reason),
                      FileLock::HeldByOther);
            EXPECT_EQ(holder.process, other.child);
            EXPECT_EQ(holder.follows, following);
        }
    }
}

// Whether another run of the program finds the universe kept by this process: a follow of
// it refuses to start, saying who keeps it.
bool KeptHere(const std::string& dir, const std::string& universe) {
    // Runs in dir with a bare file name, because the message repeats the name as given and is
    // compared whole.
    test::RunResult follow =
        test::RunProgram({"--follow", universe, "none.log"}, "\n", dir, {"ZORBIX_MAP=none"});
    return follow.status == 1 && follow.output == "Universe " + universe +
                                                      " is in use by process " +
                                                      std::to_string(getpid()) + ".\n";
}

// A run keeps what it holds until another lock is its own: asking again for the same file
// must not give it up, and a file another run keeps leaves the old lock in place.
TEST(FileLockTest, ARunHoldsOneLockAndKeepsItUntilItHasTheNext) {
    std::string dir = test::MakeTempDir();
    OtherRun keeper(dir + "/two.Unv");
    ASSERT_TRUE(keeper.held);
    LockHolder holder;
    std::string reason;
    ASSERT_EQ(LockFileOfOneRun(dir + "/one.Unv", false, holder, reason), FileLock::Held);
    ASSERT_EQ(LockFileOfOneRun(dir + "/one.Unv", false, holder, reason), FileLock::Held);
    EXPECT_TRUE(KeptHere(dir, "one.Unv")) << "asked twice, the lock was given up";
    EXPECT_EQ(LockFileOfOneRun(dir + "/two.Unv", false, holder, reason), FileLock::HeldByOther);
    EXPECT_TRUE(HoldsLockOf(dir + "/one.Unv"));
    EXPECT_TRUE(KeptHere(dir, "one.Unv"));
    EXPECT_EQ(LockFileOfOneRun(dir + "/three.Unv", false, holder, reason), FileLock::Held);
    EXPECT_FALSE(HoldsLockOf(dir + "/one.Unv"));
    EXPECT_FALSE(fs::exists(dir + "/.one.Unv.lock"));
    EXPECT_FALSE(KeptHere(dir, "one.Unv"));
    EXPECT_TRUE(KeptHere(dir, "three.Unv"));
    UnlockFileOfOneRun();
}

TEST(FileLockTest, WhereNoLockCanBeMadeTheReasonIsGiven) {
    std::string dir = test::MakeTempDir();
    // The lock file is named after the universe with a dot before and .lock behind, so these two
    // occupy the names that folder.Unv and link.Unv need.
    fs::create_directory(dir + "/.folder.Unv.lock");
    fs::create_symlink(dir + "/elsewhere", dir + "/.link.Unv.lock");
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"/proc/game.Unv", "No such file or directory"},
        {dir + "/folder.Unv", "Is a directory"},
        {dir + "/link.Unv", "Too many levels of symbolic links"},
        {dir + "/" + std::string(260, 'n') + ".Unv", "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LockHolder holder;
        std::string reason;
        EXPECT_EQ(LockFileOfOneRun(c.file, false, holder, reason), FileLock::Unavailable);
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(HoldsLockOf(c.file));
    }
}

} // namespace
} // namespace zorbix
