// The restart program without the screen, nclnk --restart (see restart_batch.h).
#include "cli/restart_batch.h"

#include <ostream>

#include "journal/journal.h"
#include "prepare/restart_block.h"

namespace {

// Callers append this text after a colon, so an error with an empty reason still has to give
// words, or the message would end in nothing.
std::string why(const Error &e) {
    std::string w = e.why();
    return w.empty() ? "unknown error" : w;
}

// Words for what makes the state before a block unknowable; failure_text puts them at the end of
// its own sentence. Most kinds quote b.code: a cycle with code G81 gives "canned cycle G81 in
// force". Kind none gives an empty string.
std::string blocker_text(const Blocker &b) {
    switch (b.kind) {
    case Blocker::none: break;
    case Blocker::parameters: return "parameters (#)";
    case Blocker::o_word: return "O-word control flow";
    case Blocker::subprogram: return "a subprogram (" + b.code + ")";
    case Blocker::macro: return "a macro call (" + b.code + ")";
    case Blocker::cycle: return "canned cycle " + b.code + " in force";
    case Blocker::compensation: return "radius compensation " + b.code + " in force";
    case Blocker::transform: return b.code + " in force";
    case Blocker::shift: return "a coordinate shift (" + b.code + ")";
    case Blocker::position:
        return "the position of " + b.code + " is unknown (after G28, G30, G53 or a new offset)";
    }
    return {};
}

std::string asked(const RestartChoice &c) {
    return (c.kind == RestartChoice::block ? "block N" : "line ") + std::to_string(c.value);
}

// Turns at.fail into the message for the user. The caller must have filled the fields that go with
// that failure, such as at.error for a file that cannot be opened or at.lines for a repeated block
// number. BlockFail::none gives an empty string.
std::string failure_text(const RestartChoice &c, const BlockPlace &at) {
    switch (at.fail) {
    case BlockFail::none: break;
    case BlockFail::no_record:
        return std::string("no record of the prepared program (") + PREPARED_FILE +
               "): prepare it again";
    case BlockFail::program:
        return "cannot open the prepared program " + at.program + ": " + why(at.error);
    case BlockFail::read: return "cannot read " + at.error.object + ": " + why(at.error);
    case BlockFail::parts: return "cannot open " + at.error.object + ": " + why(at.error);
    case BlockFail::changed:
        return "line " + std::to_string(at.line) + " of " + at.program +
               " is not where the parts have it: the program changed since its preparation";
    case BlockFail::no_block: return "no " + asked(c) + " in " + at.program;
    case BlockFail::several: {
        std::string t = "several blocks N" + std::to_string(c.value) + ", on lines";
        for (std::size_t i = 0; i < at.lines.size(); i++)
            t += (i ? ", " : " ") + std::to_string(at.lines[i]);
        return t + ": choose one by L<line>";
    }
    case BlockFail::no_line:
        return "no block on or after line " + std::to_string(c.value) + " of " + at.program;
    case BlockFail::comment: {
        std::string t = asked(c) + " is a comment or blank, not a block";
        // A next_line of 0 means that no block follows, so next_block is used only when it is not
        // 0.
        if (at.next_line == 0) return t + "; no block follows it";
        return t + "; the next block is L" + std::to_string(at.next_line) + " (" + at.next_block +
               ")";
    }
    case BlockFail::no_part:
        return "no part " + std::to_string(c.value) + ": the program has " +
               std::to_string(at.parts) + " parts";
    case BlockFail::unknowable:
        return "the machine's state before the block cannot be known: " + blocker_text(at.blocker);
    case BlockFail::f1: return "cannot read f1: " + why(at.error);
    case BlockFail::prodol: return "cannot write prodol: " + why(at.error);
    case BlockFail::record:
        return std::string("cannot write ") + RESTART_FILE + ": " + why(at.error);
    }
    return {};
}

// "part 2, line 9 (N80Y20F150)", and with the position where the block
// before it ends: ", from X20.0000 Y10.0000 Z-1.0000 A0.0000 B0.0000".
std::string place_text(const BlockPlace &at, bool position = true) {
    std::string t = "part " + std::to_string(at.part) + ", line " + std::to_string(at.line) + " (" +
                    at.block + ")";
    if (!position) return t;
    t += ", from";
    for (int i = 0; i < ModalState::axes; i++)
        t += std::string(" ") + ModalState::axis_letter[i] + fixed(at.before.pos[i], 4);
    return t;
}

// Gives only the fixed part of the message; restart_batch adds the system's reason when there is
// one.
const char *prod_failure(ProdFail f) {
    switch (f) {
    case ProdFail::none: break;
    case ProdFail::f1: return "cannot open f1";
    case ProdFail::prodol: return "cannot create prodol";
    case ProdFail::nacht: return "cannot open nacht";
    case ProdFail::no_g1: return "f1 holds no block with G1 or G01";
    case ProdFail::no_part: return "nacht holds no line for the part";
    case ProdFail::read: return "cannot read f1 or nacht";
    case ProdFail::write: return "cannot write prodol";
    }
    return "";
}

} // namespace

int restart_batch(const std::string &answer, const std::string &w, const std::string &approach,
                  bool zero, std::ostream &out, std::ostream &err) {
    // The journal entry is begun before the answer is parsed, so a refused answer is recorded too.
    JournalRestart journal(answer);
    journal.note("без экрана (--restart)");
    journal.answers(zero ? "Y" : "N", approach, w);
    // Each failure ends through here, so the journal and err get the same reason. The parameter
    // hides the function why inside the lambda; callers turn an Error into text before the call.
    auto fail = [&](const std::string &why) {
        journal.failed(why);
        err << "nclnk: " << why << "\n";
        return 1;
    };
    RestartChoice c = restart_choice(answer);
    if (c.kind == RestartChoice::bad)
        return fail("--restart: '" + answer +
                    "' is neither a part number nor N<block> nor L<line>");
    // The result is not tested at once, because a part choice can go on after most failures while
    // a block or line choice cannot.
    BlockPlace at = find_restart_block(c);
    if (c.kind == RestartChoice::part) {
        // The restart for a whole part needs no record: where the part begins
        // is told when it can be.
        if (at.fail == BlockFail::no_part) return fail(failure_text(c, at));
        if (at.fail == BlockFail::none) {
            // The approach goes where "nacht" says the part begins.
            journal.chosen(at.part, at.line, at.block);
            out << place_text(at, false) << "\n";
        } else {
            out << "part " << c.value << "\n";
        }
        // The part number is passed as parsed, turned back into text, not as the answer was typed.
        ProdResult r = restart_program(std::to_string(c.value), zero ? "Y" : "N", approach, w);
        if (r.fail != ProdFail::none) {
            std::string t = prod_failure(r.fail);
            // The reason is added only when err is not 0; otherwise the fixed text stands alone.
            if (r.error.err) t += ": " + why(r.error);
            return fail(t);
        }
        if (Status st = restart_record(false, static_cast<int>(c.value)); !st)
            return fail(std::string("cannot write ") + RESTART_FILE + ": " + why(st.error()));
        out << "prodol written: the loading goes on with part " << c.value << "\n";
        return 0;
    }
    // Only block and line choices get here. They need the place and the state before it, so any
    // failure to find them is final.
    if (at.fail != BlockFail::none) return fail(failure_text(c, at));
    journal.chosen(at.part, at.line, at.block);
    out << place_text(at) << "\n";
    BlockRestart r = write_block_restart(at, zero ? "Y" : "N", approach, w);
    if (r.fail != BlockFail::none) {
        // The failure of the write is copied into at, which still holds the program, part and line
        // found earlier, so failure_text can word both stages.
        at.fail = r.fail;
        at.error = r.error;
        return fail(failure_text(c, at));
    }
    out << "prodol written: the rest of part " << at.part;
    // Only the next part is named: part 2 of 3 adds ", then part 3", and part 3 of 3 adds nothing.
    if (at.part < at.parts) out << ", then part " << at.part + 1;
    out << "\n";
    return 0;
}
