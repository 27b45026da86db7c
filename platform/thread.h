// Threads beside the program's own that take none of its signals: in them
// every signal stays blocked but those their own work raises (the faults,
// and SIGXFSZ and SIGPIPE of a write), so the program's own thread alone
// sees a key's SIGINT, a hangup or a timer.
#pragma once

#include <functional>
#include <thread>

// A thread running work; not joinable when none could be started (the
// caller then does the work itself).
std::thread quiet_thread(std::function<void()> work);
