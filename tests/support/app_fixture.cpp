/*
 * Puts the application's shared state, windows and COM1 where a test needs them by calling the
 * program's own start and reset routines.
 */
#include "app_fixture.h"
#include "link/line.h"

#include "port/uart.h"
#include "process/process.h"
#include "screen/windows.h"
#include "shell/shell.h"
#include "window/twindowl.h"

void app_reset() {
    app_state_reset();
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
