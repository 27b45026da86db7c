// The modal state a part program leaves in force (see modal_state.h).
#include "prepare/modal_state.h"

#include <vector>

#include "prepare/ncword.h"

namespace {

// Follows a part program block by block and keeps what its codes leave in force, so that a restart
// can be set up or ruled out. take() strips the block with clean(), cuts it into letter and value
// pairs with words(), and goes over the pairs once per kind of word, because later passes use what
// earlier ones set. Blocks must come in program order from the start, as incremental moves add up.
// unknowable() then reads the blockers and the position flags; the block number functions keep no
// state.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The block without its comments and white space, letters upper case.
std::string clean(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); i++) {
        char c = b[i];
        if (c == ';') break;
        if (c == '(') {
            // The first ')' closes the comment, so comments do not nest; with no ')' the rest of
            // the block is dropped. The loop's own step passes the ')'.
            std::size_t e = b.find(')', i);
            if (e == std::string_view::npos) break;
            i = e;
            continue;
        }
        if (!blank(c)) out += upper(c);
    }
    return out;
}

struct Word {
    char letter;
    std::string value;
};

bool value_char(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

std::vector<Word> words(const std::string &c) {
    std::vector<Word> out;
    for (std::size_t i = 0; i < c.size();) {
        // A character that is no letter is dropped together with the value characters after it:
        // X#1 gives only X with an empty value, which take() does not count as a move.
        char l = c[i++];
        std::size_t s = i;
        while (i < c.size() && value_char(c[i]))
            i++;
        if (l >= 'A' && l <= 'Z') out.push_back({l, c.substr(s, i - s)});
    }
    return out;
}

// O-word control flow of the kind "O100 CALL", which no restart can follow.
bool o_control(const std::string &c) {
    if (c.empty() || c[0] != 'O') return false;
    std::size_t i = 1;
    while (i < c.size() && c[i] >= '0' && c[i] <= '9')
        i++;
    static const char *const keys[] = {"SUB",   "ENDSUB", "CALL",      "RETURN",   "IF",
                                       "ELSE",  "ENDIF",  "WHILE",     "ENDWHILE", "DO",
                                       "BREAK", "REPEAT", "ENDREPEAT", "CONTINUE"};
    // clean() has removed the space, so O100 CALL arrives as O100CALL and the key must follow the
    // digits at once. A bare O100 passes.
    std::string_view rest = std::string_view(c).substr(i);
    for (const char *k : keys)
        if (rest.rfind(k, 0) == 0) return true;
    return false;
}

int axis_of(char l) {
    for (int i = 0; i < ModalState::axes; i++)
        if (ModalState::axis_letter[i] == l) return i;
    return -1;
}

} // namespace

std::string code_number(std::string_view v) {
    std::size_t dot = v.find('.');
    std::string_view whole = v.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
    // Either side of the point may be missing, not both: .5 becomes 0.5. A sign or a second point
    // fails the digit tests below.
    if (whole.empty() && frac.empty()) return {};
    for (char c : whole)
        if (c < '0' || c > '9') return {};
    for (char c : frac)
        if (c < '0' || c > '9') return {};
    while (whole.size() > 1 && whole[0] == '0')
        whole.remove_prefix(1);
    while (!frac.empty() && frac.back() == '0')
        frac.remove_suffix(1);
    std::string out = whole.empty() ? "0" : std::string(whole);
    if (!frac.empty()) out += "." + std::string(frac);
    return out;
}

std::string_view block_number_text(std::string_view b) {
    std::size_t i = 0;
    // White space and comments may alternate, as in "(A) (B) N5", so the skipping starts again
    // after each ')'.
    for (;;) {
        while (i < b.size() && blank(b[i]))
            i++;
        if (i < b.size() && b[i] == '(') {
            std::size_t e = b.find(')', i);
            if (e == std::string_view::npos) return {};
            i = e + 1;
            continue;
        }
        break;
    }
    if (i >= b.size() || upper(b[i]) != 'N') return {};
    std::size_t d = ++i;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9')
        i++;
    return b.substr(d, i - d);
}

long block_number(std::string_view b) {
    std::string_view d = block_number_text(b);
    while (d.size() > 1 && d[0] == '0') // leading zeros count for nothing
        d.remove_prefix(1);
    // Nine digits fit a 32-bit long. Leading zeros are gone by now, so 0000000012 still counts as
    // 12.
    if (d.empty() || d.size() > 9) return -1;
    long n = 0;
    for (char c : d)
        n = n * 10 + (c - '0');
    return n;
}

bool comment_only(std::string_view b) {
    std::string c = clean(b);
    std::size_t i = 0;
    if (!c.empty() && c[0] == 'N') // a number alone makes no block of its own
        for (i = 1; i < c.size() && c[i] >= '0' && c[i] <= '9';)
            i++;
    // A search from the end of c also gives npos, so an empty block and a bare N10 count as
    // comment only; N10G0 stops at the G.
    return c.find_first_not_of('%', i) == std::string::npos;
}

void ModalState::take(std::string_view block) {
    std::string c = clean(block);
    // Nothing in take() clears lost; a later cause only replaces the one reported.
    if (c.find_first_of("#[") != std::string::npos) lost = {Blocker::parameters, "#"};
    if (o_control(c)) lost = {Blocker::o_word, "O"};
    std::vector<Word> ws = words(c);
    bool reference = false, machine = false;
    std::string h;
    // H is gathered ahead because it may stand on either side of its G43: G43H1 and H1G43 both
    // give the length G43H1.
    for (const Word &w : ws)
        if (w.letter == 'H') h = w.value;
    // Tool words first: an M6 takes the T of its own block.
    for (const Word &w : ws) {
        if (w.letter == 'T') tool = w.value;
        if (w.letter == 'S') speed = w.value;
        if (w.letter == 'F') feed = w.value;
    }
    for (const Word &w : ws) {
        if (w.letter != 'G') continue;
        std::string g = code_number(w.value);
        if (g == "20" || g == "21") {
            std::string u = "G" + g;
            // The position is carried into the new unit for X, Y and Z, while A and B keep their
            // numbers: X at 2 under G20 stands at 50.8 after G21.
            if (!units.empty() && u != units)
                for (int i = 0; i < 3; i++)
                    pos[i] = g == "21" ? pos[i] * 25.4 : pos[i] / 25.4;
            units = u;
        } else if (g == "17" || g == "18" || g == "19") {
            plane = "G" + g;
        } else if (g == "90" || g == "91") {
            incremental = g == "91";
            distance_set = true;
        } else if (g == "54" || g == "55" || g == "56" || g == "57" || g == "58" || g == "59" ||
                   g == "59.1" || g == "59.2" || g == "59.3") {
            // The first offset counts as a change too, since offset starts empty. An axis not
            // named yet stays known at 0, and repeating the offset in force loses nothing.
            std::string o = "G" + g;
            // Where an axis already moved stands elsewhere in the new coordinates.
            if (o != offset)
                for (int i = 0; i < axes; i++)
                    if (moved[i]) known[i] = false;
            offset = o;
        } else if (g == "43") {
            length = "G43" + (h.empty() ? std::string() : "H" + h);
        } else if (g == "49") {
            length = "G49";
        } else if (g == "0" || g == "1" || g == "2" || g == "3") {
            motion = "G" + g;
            cycle = {};
        } else if (g == "80") {
            motion.clear();
            cycle = {};
        } else if (g.size() == 2 && g[0] == '8') {
            // G80 was taken above, so this leaves G81 to G89.
            cycle = {Blocker::cycle, "G" + g};
        } else if (g == "41" || g == "42") {
            compensation = {Blocker::compensation, "G" + g};
        } else if (g == "40") {
            compensation = {};
        } else if (g == "66") {
            macro_call = {Blocker::macro, "G66"};
        } else if (g == "67") {
            macro_call = {};
        } else if (g == "68" || g == "51" || g == "51.1") {
            transform = {Blocker::transform, "G" + g};
        } else if (g == "69" || g == "50" || g == "50.1") {
            transform = {};
        } else if (g == "65") {
            lost = {Blocker::macro, "G65"};
        } else if (g == "52" || g == "92" || g.rfind("92.", 0) == 0) {
            lost = {Blocker::shift, "G" + g};
        } else if (g == "28" || g == "30") {
            reference = true;
        } else if (g == "53") {
            machine = true;
        }
    }
    for (const Word &w : ws) {
        if (w.letter != 'M') continue;
        std::string m = code_number(w.value);
        if (m == "3" || m == "4" || m == "5") {
            turning = "M" + m;
        } else if (m == "6") {
            tool_changed = true;
            // tool already holds this block's T, so T2M6 puts 2 in the spindle; a later T3 alone
            // leaves spindle_tool at 2.
            spindle_tool = tool;
        } else if (m == "7" || m == "8") {
            (m == "7" ? mist : flood) = true;
            coolant_set = true;
        } else if (m == "9") {
            mist = flood = false;
            coolant_set = true;
        } else if (m == "98" || m == "99") {
            lost = {Blocker::subprogram, "M" + m};
        }
    }
    // Read after the G pass, so a cycle begun or ended in this very block counts. Under a cycle
    // only Z becomes unknown; X and Y are followed as usual.
    bool in_cycle = bool(cycle);
    for (const Word &w : ws) {
        int a = axis_of(w.letter);
        if (a < 0 || w.value.empty()) continue;
        double v = decimal_value(w.value);
        moved[a] = true;
        if (reference || machine || (in_cycle && a == 2)) {
            known[a] = false;
        } else if (incremental) {
            // known is left as it was, so a step from an unknown place stays unknown. With X at
            // 10, G91X-3 gives 7.
            pos[a] += v;
        } else {
            pos[a] = v;
            known[a] = true;
        }
    }
}

Blocker ModalState::unknowable() const {
    // The permanent cause goes before those a later block can cancel; an unknown position comes
    // last and names the first such axis.
    if (lost) return lost;
    for (const Blocker *b : {&cycle, &compensation, &macro_call, &transform})
        if (*b) return *b;
    for (int i = 0; i < axes; i++)
        if (!known[i]) return {Blocker::position, std::string(1, axis_letter[i])};
    return {};
}
