// A small reactive controller for the loading tests. It answers DIR, COP (a
// file sent by the PC, and a file asked for: event "GET name/dev") and DEL byte for byte as the
// PC's operations expect, keeps its devices' files in memory, and records what it served as a log
// of events ("DIR MP0", "COP F/MP2 P2", "DEL F/MP2"), interleaved by the test with the PC's long
// pauses. The loading signal is held back until the PC has drained the line after the directory
// listing that follows a "CIKLF" copy, i.e. until the PC can only be waiting for it. Anything the
// PC sends that a controller would not expect at that point is recorded in errors.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fake.h"

struct FakeCnc : ScriptLine {
    // device -> file -> text as received (lines end with LF)
    std::map<std::string, std::map<std::string, std::string>> storage;
    std::vector<std::string> log;  // events in order
    std::vector<std::string> msgs; // the information box shown at each event ("" for none)
    std::vector<std::string> errors;
    // Byte strings sent one by one, each at a signal point (the next one after
    // the PC has gone through the next part).
    std::deque<std::string> signals;
    std::function<void(const std::string &)> on_event; // after each event is logged
    int points = 0;                                    // signal points reached so far

    FakeCnc();
    // The PC paused: events of the loading (5 s and more) go into the log; a
    // 3 s pause tells the closing '%' of a sent file from a data byte.
    void note_pause(int ms);
    // The PC has drained the line after the listing that follows a "CIKLF"
    // copy, so it can only be waiting for the signal now.
    bool at_signal_point() const { return point_ && rx.empty(); }

    bool ready() override;
    void put(uint8_t b) override;

  private:
    enum State { IDLE, DIR_LIST, OUT_PCT, OUT_ANSWER, OUT_DATA, DEL_ANSWER } st_ = IDLE;
    std::string cmd_;  // command line being received
    std::string dev_;  // device of the current command
    std::string file_; // file of the current command
    std::string buf_;  // data or answer being received
    std::vector<std::string> listing_;
    std::size_t next_line_ = 0;
    bool overwrite_ = true;
    bool sending_file_ = false; // the listing is a file's text (no closing byte)
    bool saw_3000_ = false;
    bool point_ = false;     // at a signal point (until the PC sends again)
    bool delivered_ = false; // a signal was sent at this point
    std::string last_cmd_;   // the last command event
    long idle_polls_ = 0;    // line polls since the PC last sent a byte

    void event(const std::string &e);
    void command(const std::string &c);
    void dir_block(const std::string &line, bool first);
    void dir_close();
};

// The text of the information box now shown, as UTF-8 ("" when none).
std::string shown_message();
