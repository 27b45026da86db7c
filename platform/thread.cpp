#include "platform/thread.h"

#include <csignal>
#include <pthread.h>
#include <system_error>

std::thread quiet_thread(std::function<void()> work) {
    // The new thread takes the mask of the one that starts it.
    sigset_t block, old;
    sigfillset(&block);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ, SIGPIPE})
        sigdelset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    std::thread t;
    try {
        t = std::thread(std::move(work));
    } catch (const std::system_error &) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
}
