// The restart points of "nacht" (see nacht.h).
#include "prepare/nacht.h"

#include "prepare/ncword.h"
#include "prepare/restart_block.h"

// Reads restart points back from their file word by word, and writes a point as text. next()
// parses the next numbered word; point() runs on top of it with one point held in ahead_, so a
// direct call to next() in between would read on past that held point.
std::string restart_point_text(const RestartPoint &p) {
    std::string t;
    for (int i = 0; i < 5; i++)
        if (i < 3 || p.pos[i] != 0)
            t += (t.empty() ? "" : " ") + std::string(1, "XYZAB"[i]) + short_number(p.pos[i]);
    if (!p.feed.empty()) t += " F" + p.feed;
    return t;
}

NachtReader::NachtReader(const std::string &name)
    : in_(dos_open(name, "rb").value_or(nullptr), name) {}

NachtReader::~NachtReader() {
    if (in_.f) fclose(in_.f);
}

bool NachtReader::next(RestartPoint &p) {
    if (!in_.f) return false;
    std::string_view w;
    while (in_.word_view(w)) {
        if (w.empty() || w[0] != 'N') continue;
        p = RestartPoint{};
        bool numbered = false;
        scan_word(w, "NXYZABF", [&](char l, std::string_view v) {
            if (l == 'N') {
                std::string n = integer_text(v);
                // integer_text() gives nothing for 0, so N0 is passed over; at most 8 characters
                // keep std::stoi within int.
                numbered = !n.empty() && n.size() < 9;
                if (numbered) p.part = std::stoi(n);
            } else if (l == 'F') {
                p.feed.assign(v);
            } else {
                p.pos[std::string_view("XYZAB").find(l)] = decimal_value(v);
            }
        });
        if (numbered) return true;
    }
    return false;
}

bool NachtReader::point(int k, RestartPoint &p) {
    for (;;) {
        if (!have_ && !(have_ = next(ahead_))) return false;
        // The point stays held for a later call: with parts 2 and 4, point(3) is false and
        // point(4) still finds its point.
        if (ahead_.part > k) return false;
        have_ = false;
        if (ahead_.part == k) {
            p = ahead_;
            return true;
        }
    }
}
