// The threads beside the program's own take none of its signals, and the
// signals their own work raises stay theirs.
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

#include "platform/thread.h"

namespace {

TEST(QuietThread, TakesNoSignalOfTheProgram) {
    sigset_t mask;
    std::thread t = quiet_thread([&mask] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); });
    ASSERT_TRUE(t.joinable());
    t.join();
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGALRM, SIGWINCH})
        EXPECT_TRUE(sigismember(&mask, sig)) << sig;
    for (int sig : {SIGSEGV, SIGBUS, SIGPIPE, SIGXFSZ})
        EXPECT_FALSE(sigismember(&mask, sig)) << sig;
    // The starter's own mask is as it was.
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGINT));
}

} // namespace
