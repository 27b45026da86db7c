#include "app_fixture.h"

#include "app/globals.h"
#include "app/process.h"
#include "app/shell.h"
#include "platform/uart.h"
#include "window/twindowl.h"

void app_reset() {
    close_all();
    mosn = scr = help = proc = scrdir = scrlist = nullptr;
    rabchpu = upprog = nullptr;
    textwnd = ewnd = nullptr;
    scrd = 0;
    inte[0] = 0, inte[1] = 7, inte[2] = 5, inte[3] = 0;
    port = nport = gdan = 0;
    razch = 0;
    na = 0;
    uart_attach(0, nullptr);
    uart_attach(1, nullptr);
    window_fail_after(-1);
    window_fail_buffer_after(-1);
    establish_observer = nullptr;
}

bool app_start() {
    if (!start_windows()) return false;
    start_screen();
    return true;
}

void app_com1(Line *line) {
    uart_attach(0, line);
    port = 0;
    nport = 0x3F8;
    gdan = 0x3FD;
    bios_serial_init(0, 0xE3);
}
