// The restart at a block: "prodol" that sets the machine's modal state as it
// stands before a chosen block of the prepared program, approaches where the
// block before it ends, and then runs the rest of that block's part.
//
// Model. A preparation records the program it cut ("nclnk-prep"). A block is
// chosen by its N number (the only block with that number), by a line of the
// program (the first block of that line) or as the first block of a part. The
// program is read again line by line, each line's blocks as the block reader
// gives them, and walked side by side with the part files: every block must
// stand in its place in F1, F2, ... (the blocks a cut adds, the G9 and W
// blocks at the end of a part and the W block at the start of the next,
// aside), so the block's part and its place in the part file are known, and a
// program changed since its preparation is refused. The modal state
// (app/modal_state.h) is followed up to the block.
//
// "prodol", written in one step or not at all: the head of part 1 as the
// restart for a part has it (up to the first G1/G01 block of "f1", or up to
// the chosen block or the end of part 1 when one comes first; N2XY on
// request; the W line with W + 1), then one block for each modal group that
// the program has set (units, plane, work offset, tool and tool change, tool
// length offset, spindle, coolant), G90, the approach of the restart for a
// part to the position where the block before ends (absolute, with the feed
// in force), W set back as a part's start block sets it, one block that
// gives back what the approach changed (G91, the motion mode, the feed), and
// then the lines of the part file from the chosen block to its end, byte for
// byte.
//
// A restart written (for a block or, through restart_record, for a part) is
// recorded in "nclnk-restart" for the continued loading: which part the
// restart program stands in for, and its digest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "prepare/modal_state.h"
#include "prepare/prepare.h"

// The answer to "which part": a part number, N and a block number, or L and
// a line number (Latin letters of either case); bad for anything else.
struct RestartChoice {
    enum Kind { bad, part, block, line };
    Kind kind = bad;
    long value = 0;
};
RestartChoice restart_choice(std::string_view typed);

enum class BlockFail {
    none,
    no_record,  // the folder holds no record of the program prepared
    program,    // the program cannot be opened (error)
    read,       // reading the program or a part file failed (error)
    parts,      // "cikl" or a part file is missing (error.object)
    changed,    // the program's blocks are not those of the part files (line)
    no_block,   // no block with that N
    several,    // several blocks with that N (lines)
    no_line,    // the program has no such line, or no block from it on
    comment,    // the line (or the block) is a comment or blank: next_line offered
    no_part,    // the part number is none of the parts
    unknowable, // the modal state cannot be known at the block (blocker)
    f1,         // "f1" cannot be opened or read
    prodol,     // "prodol" cannot be written (error)
    record,     // "nclnk-restart" cannot be written (error)
};

// Where the chosen block lies and what is in force before it.
struct BlockPlace {
    BlockFail fail = BlockFail::none;
    Error error;
    std::string program;   // the program's path as recorded
    int parts = 0;         // the part count of "cikl"
    int part = 0;          // the block's part
    uint64_t line = 0;     // its line in the program, from 1
    long number = -1;      // its N number, -1 for none
    std::string block;     // its text
    std::size_t index = 0; // its line in the part file, from 0
    std::size_t head = 0;  // the lines of "f1" that are the program's (a cut's blocks after them)
    uint64_t offset = 0;   // where that line starts in the part file
    ModalState before;     // the state the blocks before it leave
    Blocker blocker;       // unknowable: why
    std::vector<uint64_t> lines; // several: the line of each block with the number
    uint64_t next_line = 0;      // comment: the line of the next block, 0 for none
    std::string next_block;      // and its text
};

// Finds the block chosen (a part: its first block) and the state before it;
// reads the program and the part files, writes nothing.
BlockPlace find_restart_block(const RestartChoice &choice);

struct BlockRestart {
    BlockFail fail = BlockFail::none;
    Error error;
    std::string sha256; // of "prodol" as written
};

// Writes "prodol" for the block found (fail none), the answers as the restart
// for a part takes them (s: N2XY when it starts with 'Y'; tochka: the
// approach; kordw: W), then records the restart. The lines added before the
// part file's go to listing.line too. On failure "prodol" is as it was.
BlockRestart write_block_restart(const BlockPlace &at, const std::string &s,
                                 const std::string &tochka, const std::string &kordw,
                                 const ListingSink &listing = {});

// v with 3 decimals, trailing zeros and point left out (12.5, -3, 0).
std::string short_number(double v);

// ---- The records

// The program a preparation cut, recorded after it succeeded (its name as
// the preparation opened it).
Status record_prepared(const std::string &input);

// The restart waiting for the continued loading: "prodol" with its digest.
// A restart at a block of part k holds the rest of part k and takes its
// place, so part k + 1 follows it; a restart for part k only brings the
// machine to where part k begins, so it takes the place of part k - 1 and
// part k itself follows.
struct PendingRestart {
    bool block = false;  // a restart at a block (else for a part)
    int part = 0;        // the part chosen
    std::string sha256;  // of "prodol" as written
    bool placed = false; // "prodol" is in the controller, in the place of stand_in()
    // The part whose place "prodol" takes, the number "CIKLF" holds with it.
    int stand_in() const { return block ? part : part - 1; }
    int next() const { return stand_in() + 1; } // the part placed after "prodol"
};
// Records a restart just written ("prodol" is hashed here).
Status restart_record(bool block, int part);
// The restart recorded, false when there is none.
bool pending_restart(PendingRestart *r);
// Whether "prodol" is still what the restart recorded.
bool restart_intact(const PendingRestart &r);
// "prodol" is placed: the record stays, marked so, for the continuation to
// know it in the controller.
Status restart_placed(const PendingRestart &r);
// Forgets it: a new preparation, or a loading from the first part.
void restart_done();

inline constexpr const char *PREPARED_FILE = "nclnk-prep";
inline constexpr const char *RESTART_FILE = "nclnk-restart";
