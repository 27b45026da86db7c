// The demo mode: the controller emulator nclnk-sim runs as our child on a
// pseudo-terminal, with its storage in ./cnc-demo and its cycle program on,
// so every menu item can be tried without a machine tool. The child never
// outlives us: demo_stop ends it, an atexit handler calls demo_stop, the
// kernel sends it SIGTERM when we die (Linux), and it watches its parent.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/error.h"

// Creates ./cnc-demo with MP0..MP3 (sample part programs on MP0 when it holds
// no file yet), starts nclnk-sim from our own folder (else from PATH) with
// --pty --storage ./cnc-demo --cycle 10, and gives the pseudo-terminal's
// path. On failure no child is left. A second call gives the running one's.
Result<std::string> demo_start();

// Ends the child (SIGTERM, then SIGKILL after 2 s) and reaps it. Safe to call
// twice, with no child, and from a signal handler: it only uses kill,
// waitpid and poll.
void demo_stop();

// The sample part programs the demo puts on MP0: name and lines.
struct DemoSample {
    const char *name;
    std::vector<std::string> lines;
};
const std::vector<DemoSample> &demo_samples();

// The start screen's note in demo mode (code page 866): the devices and what
// the demo puts on them.
const char *demo_note();

// The child's process id; 0 when none runs.
pid_t demo_pid();
