#include "system/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zorbix {
namespace {

// Two pipes and a timer as sources, each noting its looks in order.
struct Probe {
    int first[2] = {-1, -1};
    int second[2] = {-1, -1};
    std::string looks;
    int timerWithin = -1;
};
Probe probe;

bool LookAtFirst(char& key) {
    probe.looks += 'f';
    return read(probe.first[0], &key, 1) == 1;
}

bool LookAtSecond(char& key) {
    probe.looks += 's';
    return read(probe.second[0], &key, 1) == 1;
}

int TimerWithin() {
    return probe.timerWithin;
}

bool LookAtTimer(char& /*key*/) {
    probe.looks += 't';
    probe.timerWithin = -1;
    return false;
}

bool SecondEndsRun(RunEnd& end) {
    end = {RunEndCause::Signal, 143, "ended"};
    return true;
}

class WaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        probe = Probe{};
        ASSERT_EQ(pipe(probe.first), 0);
        ASSERT_EQ(pipe(probe.second), 0);
    }
    void TearDown() override {
        for (int number : added) {
            RemoveInputSource(number);
        }
        for (int fd : {probe.first[0], probe.first[1], probe.second[0], probe.second[1]}) {
            close(fd);
        }
    }
    int Add(const InputSource& source) {
        added.push_back(AddInputSource(source));
        return added.back();
    }
    std::vector<int> added;
};

TEST_F(WaitTest, ReadableSourcesAreLookedAtInOrderAndTheLastOnesAfterTheRest) {
    // The second pipe is added first but looked at last, as the console's own keys are.
    Add({probe.second[0], nullptr, LookAtSecond, nullptr, /*lookedAtLast=*/true});
    Add({probe.first[0], nullptr, LookAtFirst});
    ASSERT_EQ(write(probe.second[1], "b", 1), 1);
    ASSERT_EQ(write(probe.first[1], "a", 1), 1);
    std::string keys;
    EXPECT_TRUE(WaitForSources(-1, keys));
    EXPECT_EQ(keys, "ab");
    EXPECT_EQ(probe.looks, "fs");

    // Only a readable source is looked at.
    ASSERT_EQ(write(probe.second[1], "c", 1), 1);
    EXPECT_TRUE(WaitForSources(-1, keys));
    EXPECT_EQ(keys, "abc");
    EXPECT_EQ(probe.looks, "fss");
}

TEST_F(WaitTest, ATimerEndsTheWaitWhenItsTimeComes) {
    Add({-1, TimerWithin, LookAtTimer});
    std::string keys;
    probe.timerWithin = 50;
    EXPECT_TRUE(WaitForSources(0, keys)); // a look without waiting: not yet due
    EXPECT_EQ(probe.looks, "");
    EXPECT_TRUE(WaitForSources(0, keys, /*everyTimed=*/true)); // unless every timer is asked
    EXPECT_EQ(probe.looks, "t");
    probe.timerWithin = 5;
    EXPECT_TRUE(WaitForSources(-1, keys)); // the timer alone ends a wait without a limit
    EXPECT_EQ(probe.looks, "tt");
    EXPECT_EQ(keys, "");
}

TEST_F(WaitTest, NothingToWaitForIsSaidWithoutWaiting) {
    const int source = Add({probe.first[0], nullptr, LookAtFirst});
    WatchDescriptor(source, -1); // a source that watches nothing for now
    std::string keys;
    EXPECT_FALSE(WaitForSources(-1, keys));
    ASSERT_EQ(write(probe.first[1], "a", 1), 1);
    WatchDescriptor(source, probe.first[0]);
    EXPECT_TRUE(WaitForSources(-1, keys));
    EXPECT_EQ(keys, "a");

    RemoveInputSource(source); // removed: looked at no more, though readable
    ASSERT_EQ(write(probe.first[1], "b", 1), 1);
    EXPECT_FALSE(WaitForSources(-1, keys));
    EXPECT_EQ(probe.looks, "f");
}

TEST_F(WaitTest, TheSameSourceAddedTwiceIsOneAndASourceMayEndTheRun) {
    const InputSource second{probe.second[0], nullptr, LookAtSecond, SecondEndsRun};
    EXPECT_FALSE(SourcesEndRun());
    const int number = Add(second);
    EXPECT_EQ(AddInputSource(second), number);
    const std::optional<RunEnd> end = SourcesEndRun();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->cause, RunEndCause::Signal);
    EXPECT_EQ(end->status, 143);
    RemoveInputSource(number);
    EXPECT_FALSE(SourcesEndRun());
}

} // namespace
} // namespace zorbix
