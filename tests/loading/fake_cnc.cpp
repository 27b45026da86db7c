/*
 * Plays the controller's side of the line as a state machine driven by the bytes the PC writes.
 * put() collects a command line while idle, command() queues the first reply, and later bytes are
 * judged by the state that reply has set. Listings and files asked for go out one block at a time,
 * each new one released by the PC's DC1. ready() is the other way in: when the PC polls at a
 * signal point, it feeds the next held-back signal. Each served step passes through event(), which
 * keeps log and msgs in step.
 */
#include "fake_cnc.h"

#include <stdexcept>

#include "link/line.h"
#include "window/twindowl.h"

namespace {
const std::string FILLER = "0123456789"; // the ten bytes after each open block
const std::string WAIT_END = "FFE";      // 'F' bytes for WaitEnd, then one other

bool yes(char c) {
    // char may be signed, and the two Cyrillic codes above 0x7F would then compare as negative
    // numbers and never match.
    unsigned char u = static_cast<unsigned char>(c);
    return u == 'Y' || u == 'y' || u == 0x84 || u == 0xA4; // Y y Д д
}
} // namespace

std::string shown_message() {
    if (!textwnd) return "";
    // Starts one cell inside the frame and leaves out both borders, hence the width less 2. Only
    // the first inner row is read.
    return screen_text(textwnd->_wx + 1, textwnd->_wy + 1, textwnd->_ww - 2);
}

FakeCnc::FakeCnc() {
    storage["MP0"];
    storage["MP2"];
}

void FakeCnc::note_pause(int ms) {
    // Assigned at every pause, so only the latest one counts: a 3 s pause followed by another of a
    // different length no longer marks a closing '%'.
    saw_3000_ = ms == 3000;
    if (ms >= 5000) event("p" + std::to_string(ms));
}

void FakeCnc::event(const std::string &e) {
    log.push_back(e);
    msgs.push_back(shown_message());
    if (on_event) on_event(e);
}

bool FakeCnc::ready() {
    // A PC that polls the idle line without blocking in between would spin here.
    if (at_signal_point() && ++idle_polls_ > 10000)
        throw std::logic_error("the PC spins on an idle line");
    if (at_signal_point() && !delivered_ && !signals.empty()) {
        // Set before feeding so that one point gets one signal. Once the PC has read it, rx is
        // empty again and the next poll would otherwise send another.
        delivered_ = true;
        feed(signals.front());
        signals.pop_front();
        event("signal");
    }
    return ScriptLine::ready();
}

void FakeCnc::dir_block(const std::string &line, bool first) {
    // The filler follows because the text is still open: the PC drops ten bytes after such a block
    // before it sends DC1.
    feed(std::string(1, DC2) + (first ? "%" : "") + line + "\r\n" + std::string(1, DC4) + FILLER);
}

void FakeCnc::dir_close() {
    // A file's text has no closing byte for the PC's closing wait.
    feed(std::string(1, DC2) + "%" + std::string(1, DC4) + (sending_file_ ? "" : WAIT_END));
    st_ = IDLE;
    if (sending_file_) {
        sending_file_ = false;
        return;
    }
    // The copy's event text is matched by its start, as the file's content follows it. Clearing
    // last_cmd_ makes only the first MP0 listing after that copy a signal point.
    if (last_cmd_.rfind("COP CIKLF/MP0", 0) == 0 && dev_ == "MP0") {
        point_ = true;
        delivered_ = false;
        points++;
        last_cmd_.clear();
    }
}

void FakeCnc::command(const std::string &c) {
    // Sets file_ and dev_ from "name/dev". Without a slash the error is recorded and the command
    // gets no answer.
    auto split = [&](const std::string &rest) {
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            errors.push_back("no device in " + c);
            return false;
        }
        file_ = rest.substr(0, slash);
        dev_ = rest.substr(slash + 1);
        return true;
    };
    // 5 + 3 + 5 = 13 characters, so only a device of exactly three characters is accepted.
    if (c.size() == 13 && c.rfind("DIR,/", 0) == 0 && c.substr(8) == ",/TY1") {
        dev_ = c.substr(5, 3);
        event("DIR " + dev_);
        listing_.clear();
        for (auto &[name, text] : storage[dev_])
            listing_.push_back(name);
        feed(std::string(1, ACK));
        if (listing_.empty()) {
            feed(std::string(1, DC2) + "%" + std::string(1, DC4) + FILLER);
            dir_close();
        } else {
            dir_block(listing_[0], true);
            next_line_ = 1;
            st_ = DIR_LIST;
        }
    } else if (c.rfind("COP,", 0) == 0 && c.size() > 9 && c.substr(c.size() - 5) == ",/TY1" &&
               c.rfind("COP,/TY1,", 0) != 0) {
        if (!split(c.substr(4, c.size() - 9))) return;
        event("GET " + file_ + "/" + dev_);
        listing_.clear();
        auto f = storage[dev_].find(file_);
        std::string text = f == storage[dev_].end() ? "NO FILE\n" : f->second;
        // Lines are cut at LF, so text after the last LF would not be sent.
        for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            listing_.push_back(text.substr(at, nl - at));
        feed(std::string(1, ACK));
        sending_file_ = true;
        dir_block(listing_.empty() ? "" : listing_[0], true);
        next_line_ = 1;
        st_ = DIR_LIST;
    } else if (c.rfind("COP,/TY1,", 0) == 0) {
        if (!split(c.substr(9))) return;
        buf_.clear();
        // Stays true for a new file; only the answer to the question about an existing one can
        // change it.
        overwrite_ = true;
        feed(std::string(1, ACK) + "OK00" + std::string(1, DC1));
        st_ = OUT_PCT;
    } else if (c.rfind("DEL,", 0) == 0) {
        if (!split(c.substr(4))) return;
        std::string e = "DEL " + file_ + "/" + dev_;
        event(e);
        last_cmd_ = e;
        bool exists = storage[dev_].count(file_) > 0;
        feed(std::string(1, ACK) + "DEL\r\nX000000" + (exists ? "2  02" : "2  05"));
        // Only an existing file leads to a question, so for a missing one the state stays idle and
        // the next byte starts a new command.
        if (exists) {
            buf_.clear();
            st_ = DEL_ANSWER;
        }
    } else {
        errors.push_back("unknown command " + hex(c));
    }
}

void FakeCnc::put(uint8_t b) {
    ScriptLine::put(b);
    idle_polls_ = 0;
    // The mark is taken and cleared at every byte, so it applies only to the first byte after the
    // pause.
    bool after_3000 = saw_3000_;
    saw_3000_ = false;
    char c = static_cast<char>(b);
    switch (st_) {
    case IDLE:
        // Any byte sent while idle means the PC has stopped waiting for the signal.
        point_ = false;
        cmd_ += c;
        if (cmd_.size() >= 2 && cmd_.compare(cmd_.size() - 2, 2, "\r\n") == 0) {
            std::string line = cmd_.substr(0, cmd_.size() - 2);
            cmd_.clear();
            command(line);
        }
        break;
    case DIR_LIST:
        // DC3 only pauses the listing. The next block waits for DC1, as the PC is still handling
        // the last one.
        if (b == DC3) break;
        if (b != DC1) {
            errors.push_back("listing: unexpected " + hex(std::string(1, c)));
            break;
        }
        if (next_line_ < listing_.size())
            dir_block(listing_[next_line_++], false);
        else
            dir_close();
        break;
    case OUT_PCT:
        if (b != '%') {
            errors.push_back("copy: expected the opening %, got " + hex(std::string(1, c)));
            break;
        }
        if (storage[dev_].count(file_)) {
            feed("E" + std::string("RROR00") + "00000" + "2  04"); // 17 bytes, the code last
            st_ = OUT_ANSWER;
        } else {
            feed(std::string(1, DC1));
            st_ = OUT_DATA;
        }
        break;
    case OUT_ANSWER:
        buf_ += c;
        if (b == '\n') {
            if (buf_.size() != 3 || buf_[1] != '\r') errors.push_back("copy: answer " + hex(buf_));
            overwrite_ = yes(buf_[0]);
            buf_.clear();
            feed(std::string(1, DC1));
            st_ = OUT_DATA;
        }
        break;
    case OUT_DATA:
        // A '%' may also be part of the text, so it closes the file only when it comes right after
        // the 3 s pause.
        if (b == '%' && after_3000) {
            // After a refusal the text is still received and logged, but the stored file stays as
            // it was.
            if (overwrite_) storage[dev_][file_] = buf_;
            std::string shown = buf_;
            // Puts the text on one line for the log: "A\nB\n" becomes "A|B".
            while (!shown.empty() && shown.back() == '\n')
                shown.pop_back();
            for (char &ch : shown)
                if (ch == '\n') ch = '|';
            std::string e = "COP " + file_ + "/" + dev_ + " " + shown;
            event(e);
            last_cmd_ = e;
            feed("X" + WAIT_END);
            st_ = IDLE;
            break;
        }
        buf_ += c;
        // Each finished line is answered with DC1, which lets the PC send the next.
        if (b == '\n') feed(std::string(1, DC1));
        break;
    case DEL_ANSWER:
        buf_ += c;
        if (b == '\n') {
            if (buf_.size() != 3 || buf_[1] != '\r')
                errors.push_back("delete: answer " + hex(buf_));
            if (yes(buf_[0])) storage[dev_].erase(file_);
            st_ = IDLE;
        }
        break;
    }
}
