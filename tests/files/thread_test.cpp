// The threads beside the program's own: they take none of its signals, and
// they keep off the processor their starter runs on while there are others.
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <sched.h>

#include "platform/thread.h"

namespace {

struct Seen {
    cpu_set_t cpus;
    sigset_t mask;
};

// What a quiet thread sees of itself; here: the processor the starter ran
// on, -1 when it moved while starting it.
Seen start_one(int &here) {
    Seen seen{};
    int before = sched_getcpu();
    std::thread t = quiet_thread([&seen] {
        sched_getaffinity(0, sizeof seen.cpus, &seen.cpus);
        pthread_sigmask(SIG_BLOCK, nullptr, &seen.mask);
    });
    here = sched_getcpu() == before ? before : -1;
    EXPECT_TRUE(t.joinable());
    t.join();
    return seen;
}

TEST(QuietThread, TakesNoSignalOfTheProgramAndKeepsOffItsStartersProcessor) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "one processor";
    int here = -1;
    Seen seen{};
    for (int tries = 0; here < 0 && tries < 100; tries++)
        seen = start_one(here);
    ASSERT_GE(here, 0) << "the starter moved every time";
    EXPECT_FALSE(CPU_ISSET(here, &seen.cpus));
    CPU_CLR(here, &mine);
    EXPECT_TRUE(CPU_EQUAL(&seen.cpus, &mine)) << "every other processor";
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGALRM, SIGWINCH})
        EXPECT_TRUE(sigismember(&seen.mask, sig)) << sig;
    for (int sig : {SIGSEGV, SIGBUS, SIGPIPE, SIGXFSZ})
        EXPECT_FALSE(sigismember(&seen.mask, sig)) << sig;
}

TEST(QuietThread, WithOneProcessorRunsThere) {
    cpu_set_t mine, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int here = -1;
    Seen seen = start_one(here);
    EXPECT_TRUE(CPU_EQUAL(&seen.cpus, &one));
    EXPECT_EQ(sched_setaffinity(0, sizeof mine, &mine), 0);
}

} // namespace
