#include "platform/thread.h"

#include <csignal>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <semaphore>
#include <system_error>

namespace {

// The processors this thread may run on but the one it runs on now; false
// when that leaves none.
bool others_than_here(cpu_set_t &set) {
    int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    CPU_CLR(here, &set);
    return CPU_COUNT(&set) > 0;
}

} // namespace

std::thread quiet_thread(std::function<void()> work) {
    // The new thread takes the mask of the one that starts it.
    sigset_t block, old;
    sigfillset(&block);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ, SIGPIPE})
        sigdelset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // A new thread often starts on its starter's processor and takes it
    // over, and the starter waits there until the scheduler moves one of
    // them: the look-ahead's readers and the cutting lost 3 to 4 ms so, and
    // the cutting and the part writer took turns for their first 10 ms. So
    // the new thread is kept off that processor, and waits at a gate until
    // it is. It stays off it: let free once started, the part writer was
    // drawn back beside the cutting, 4 ms more in 60.
    auto gate = std::make_shared<std::binary_semaphore>(0);
    std::thread t;
    try {
        t = std::thread([gate, work = std::move(work)] {
            gate->acquire();
            work();
        });
    } catch (const std::system_error &) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    cpu_set_t others;
    if (t.joinable() && others_than_here(others))
        pthread_setaffinity_np(t.native_handle(), sizeof others, &others);
    gate->release();
    return t;
}
