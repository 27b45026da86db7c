// The machine's modal state as a part program leaves it, block after block:
// what a restart in the middle of a program must set again before it goes on.
//
// Model. A block is read as RS-274 addresses (a letter, either case, and a
// number), comments in parentheses and after ';' left out. Followed are the
// units (G20/G21), the plane (G17-G19), absolute or incremental (G90/G91),
// the work offset (G54-G59, G59.1-G59.3), the tool length offset (G43/G49
// with H), the last T and the tool in the spindle after the last M6, the
// spindle speed and turning (S, M3/M4/M5), the coolant (M7/M8/M9), the feed
// (F) and the motion mode (G0-G3), and the position of X, Y, Z, A, B in
// absolute coordinates (incremental moves added up; the program starts at
// 0). A group that the program has not set yet is empty: the controller's
// own default is in force then.
//
// Some states cannot be set again by a few blocks; from then on the state
// is unknowable (the reason says why): a subprogram or macro call (M98, M99,
// G65, G66 until G67, O-word control), parameters (#), a canned cycle
// (G81-G89 until G80 or a motion), radius compensation (G41/G42 until G40),
// rotation, scaling or a coordinate shift (G68, G51, G52, G92). An axis sent
// to the reference point or moved in machine coordinates (G28, G30, G53),
// or whose offset changed after it was moved, has no known position until
// an absolute move names it.
#pragma once

#include <string>
#include <string_view>

// What makes the state unknowable, and the code or axis that did ("M98",
// "G81", "X").
struct Blocker {
    enum Kind {
        none,
        parameters,
        o_word,
        subprogram,
        macro,
        cycle,
        compensation,
        transform,
        shift,
        position
    };
    Kind kind = none;
    std::string code;
    explicit operator bool() const { return kind != none; }
};

struct ModalState {
    static constexpr int axes = 5; // X Y Z A B
    static constexpr char axis_letter[axes] = {'X', 'Y', 'Z', 'A', 'B'};

    std::string units, plane; // "G21", "G17"; empty: not set yet
    bool incremental = false, distance_set = false;
    std::string offset;        // "G54" ... "G59.3"
    std::string length;        // "G43H1", "G49"
    std::string tool;          // the last T value ("1", "02")
    std::string spindle_tool;  // the T in force at the last M6
    bool tool_changed = false; // an M6 was met
    std::string speed;         // the S value
    std::string turning;       // "M3", "M4", "M5"
    bool mist = false, flood = false, coolant_set = false;
    std::string feed;   // the F value text as written
    std::string motion; // "G0" ... "G3", empty after G80 or before any
    double pos[axes] = {0, 0, 0, 0, 0};
    bool known[axes] = {true, true, true, true, true};
    bool moved[axes] = {false, false, false, false, false}; // named since the start
    // In force until cancelled (a cycle, a modal macro call, compensation,
    // rotation or scaling): why the state at the next block is unknowable.
    Blocker cycle, compensation, macro_call, transform;
    // Met once, unknowable from then on for good.
    Blocker lost;

    // What the block leaves in force.
    void take(std::string_view block);
    // Why a restart cannot set the state again; kind none when it can.
    Blocker unknowable() const;
};

// The number of a G or M code as written ("01" -> "1", "91.10" -> "91.1",
// "1." -> "1"), or empty when the text is no number.
std::string code_number(std::string_view value);

// The N number at the start of a block (leading white space and comments
// aside): its digits as a number, -1 when the block has none. "N05(...)" is 5.
long block_number(std::string_view block);
// The same number's digits as written ("05"), empty when there is none.
std::string_view block_number_text(std::string_view block);

// Whether a block holds nothing but comments, white space, '%' and its N
// number: nothing a restart could begin with.
bool comment_only(std::string_view block);
