// The controller emulator in-process as the PC's serial line, on the fake
// machine's virtual clock: the PC's bytes reach the emulator at the virtual
// time they are sent, and a wait of the program lets virtual time run on to
// the emulator's next deadline, so its replies, cycle program and signals
// arrive while the PC waits, without any real time passing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fake.h"
#include "port/line.h"
#include "sim/sim.h"

// The emulator as a line. ready() first lets the emulator act up to env's
// virtual time; rx holds what it sent that the PC has not read yet.
struct EmuLine : Line {
    Sim &sim;
    FakeEnv &env;
    std::string rx;
    // A dropped line: nothing passes either way and the emulator's clock
    // stands still (a part's signal waits for the line), until the virtual
    // time up_at (< 0: never).
    bool down = false;
    long up_at = -1;
    std::function<void(EmuLine &)> on_put;  // after each byte the PC sent
    std::function<void(EmuLine &)> on_poll; // before each look at the line
    EmuLine(Sim &s, FakeEnv &e) : sim(s), env(e) {}
    // The line goes down now (the emulator abandons its exchange) and comes
    // back at virtual time up (< 0: never).
    void drop(long up);
    bool ready() override;
    int get() override;
    void put(uint8_t b) override;
    bool hung_up() const override;
};

// A FakeEnv whose waits advance the virtual clock to the emulator's next
// deadline until a key or a byte of line is there or the timeout passes. A
// wait that neither the emulator nor a scripted key can end throws
// ScriptEnded.
struct EmuEnv : FakeEnv {
    EmuLine *line = nullptr;
    int wait(int what, int timeout_ms) override;
};

// A new line on sim, made env's line and attached and opened as COM1 (as
// app_com1 does). The caller keeps it for as long as COM1 is attached.
std::unique_ptr<EmuLine> emu_com1(Sim &sim, EmuEnv &env);
