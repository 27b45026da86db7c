// The PC's side of the line for the emulator's tests: the program's exchange
// steps done byte for byte as it does them (low 7 bits only, ten dropped
// bytes after each open block, the closing waits, the replies read by count)
// against an in-process Sim on a virtual clock. A wait that nothing would
// ever end throws Hang instead of blocking.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "support/scratch.h"

struct Hang : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Pc {
    Sim &sim;
    long now = 1000;        // virtual ms
    long patience = 100000; // a wait longer than this with nothing due is a hang
    std::deque<uint8_t> rx; // bytes the sim sent that the PC has not read
    std::string heard;      // every byte the sim sent
    std::string said;       // every byte the PC sent

    explicit Pc(Sim &s) : sim(s) {}

    void send(const std::string &bytes);
    // One byte after another, gap_ms apart (the program's 30 ms per character).
    void send_spaced(const std::string &bytes, long gap_ms);
    // Time passes; what the sim sends meanwhile waits in rx.
    void pause(long ms);
    // The next byte, low 7 bits.
    int recv();
    // Lets a long time pass and returns what arrived unasked (and drops it).
    std::string linger(long ms = 20000);

    // The exchange steps.
    void send_com(const std::string &text) { send(text + "\r\n"); }
    void wait_ack();
    void recv_text(const std::function<void(const std::string &)> &consumer);
    void wait_end();
    std::string read_reply(); // the five-byte code

    // The operations, with their nw-0 answers unless given.
    std::vector<std::string> dir(const std::string &dev3);
    std::vector<std::string> input(const std::string &name, const std::string &dev);
    // file: the disk file's bytes (CR dropped, 0x1A ends it on reading).
    void output(const std::string &file, const std::string &name, const std::string &dev,
                char answer = 'Y', long gap_ms = 30, long end_wait_ms = 3000);
    std::string delet(const std::string &name, const std::string &dev, char answer = 'Y');
    std::string command(const std::string &text); // REN, CRE: the reply code
    std::string last_code;                        // of the last OUTPUT reply, "" if none
};

std::string hexs(const std::string &bytes);
