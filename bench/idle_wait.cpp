// Processor time of a wait for an acknowledgement that never comes: the
// program's end of a pseudo-terminal waits in WaitAck for 5 s while the far
// end stays silent, then ESC arrives. The wait must block in poll(), not
// spin: under 1 % of one core. Prints the figure; exit status 1 when over.
#include <chrono>
#include <cstdio>
#include <pty.h>

#include "link/line.h"
#include "platform/env.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "settings/settings.h"

#include "idle_env.h"

int main() {
    int master, slave;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 2;
    }
    IdleEnv env;
    env_install(&env);
    uart_set_path(0, name);
    inte[0] = 0, inte[1] = 7, inte[2] = 5;
    if (NPort() != 0x6000) {
        std::fprintf(stderr, "idle_wait: %s does not open\n", name);
        return 2;
    }
    SendCom("DIR,/MP0,/TY1"); // the far end never answers

    const double seconds = 5.0;
    IdleWait w = idle_ack_wait(env, seconds);
    uart_close_all();
    env_install(nullptr);
    close(master);
    close(slave);

    std::printf("idle_wait: WaitAck %.2f s wall, %.4f s processor = %.3f %% of one core, %ld "
                "waits%s\n",
                w.wall, w.cpu, w.percent, env.waits, w.acked ? " (unexpected ACK)" : "");
    bool ok = !w.acked && w.key == 27 && w.wall >= seconds * 0.99 && w.percent < 1.0;
    if (!ok) std::printf("idle_wait: FAILED (limit 1 %% of one core)\n");
    return ok ? 0 : 1;
}
