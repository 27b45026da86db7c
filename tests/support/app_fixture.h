// The application's shared state around a test of the program's procedures:
// each test starts from the state a run of the program starts with and puts
// it back so at the end, whatever windows, ports or hooks it left behind.
#pragma once

#include "port/line.h"

// Deletes every window and sets the shared state as a run starts
// (app_state_reset): every module puts back its own.
void app_reset();
// The program's start: its windows, then its start screen. False, with no
// window left and the start screen not drawn, when the windows cannot be made.
bool app_start();
// Attaches line as COM1 and opens it as the program does for COM1 at 9600
// baud, 8N1: port 0, data register 0x3F8, status register 0x3FD. The line
// stays the caller's and must stay attached no longer than it lives.
void app_com1(Line *line);
