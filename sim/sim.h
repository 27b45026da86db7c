// The controller's side of the line, as a state machine: fed with the bytes
// the PC sends and the time they came, polled for the bytes to send back.
// Nothing here touches a file descriptor or reads a clock, so tests run it
// in-process with a virtual clock; sim/serve.h runs it over a real line.
//
// Exchanges (the PC's bytes on the left, ours on the right):
//   "DIR,/dev,/TY1" CR LF      ACK, then the listing: per line a block DC2
//                              ["%" before the first] line CR LF DC4 and ten
//                              fill bytes, then we wait for the PC's DC1 (it
//                              sends DC3, shows the line, sends DC1); the
//                              closing block DC2 "%" DC4; one byte that is
//                              not 'F' for the PC's closing wait.
//   "COP,name/dev,/TY1" CR LF  ACK and the file's lines in the same blocks,
//                              no closing byte. A refusal is a one-line text.
//   "COP,/TY1,name/dev" CR LF  ACK, four bytes, DC1; the PC sends "%". An
//                              existing file: a 17-byte reply ending in the
//                              code "2  04", then the PC's answer byte CR LF
//                              (Y, y and cp866 Д, д overwrite). Then DC1 for
//                              each line (a line ends with LF). "%" and
//                              silence end the text: one byte, "FF", one
//                              byte that is not 'F'.
//   "DEL,name/dev" CR LF       ACK, a reply line ending in LF, one byte and
//                              eleven ending in the code; "2  02" asks, and
//                              the PC answers a byte CR LF.
//   "REN,name/dev,new", "CRE,name/dev,size,count": ACK and the reply.
// The silence that ends a text is close_ms, or four times the widest pause
// between the characters of a line so far when that is longer (a slowed PC).
// A new command line (ending CR LF) restarts us in the middle of any exchange:
// the PC says nothing when its operator aborts. Unknown or malformed lines get
// no answer at all, so the PC's wait for ACK ends only with its ESC and no
// byte of ours is left over. Stored lines go out without the bytes that would
// break the blocks (zero, CR, LF, DC2, DC4, '%'); a line made only of them,
// like a part program's "%", is left out.
//
// Cycle program (cycle_ms >= 0): the operator starts it once a loading has
// sent "CIKLF" and listed MP0 after it (the PC asks for the start right
// then); "CIKL" coming again stops it, as a new loading begins. While it is
// started, when "CIKLF" comes on MP0 over the line and "CIKL" is on MP0 and
// "F" on MP2, its part runs once the line is quiet, unless it ran since
// "CIKL" last came (a restart program put in its place, with other lines,
// runs again): F is appended to executed.nc in the storage, and cycle_ms
// later, unless it is the last part "CIKL" counts, "%" goes out, with no
// exchange open, the line quiet, and only after the PC has listed MP0, which
// it does right before it starts waiting for the signal. Files found in the
// storage at start run nothing until "CIKLF" comes.
//
// Faults, for the PC's tests: a sending of a given name (the n-th since the
// start, or every one) can be refused with the code "3  07" after its "%",
// or stored with one byte changed, as a line fault would leave it. A test
// can also have a sending stored and its acknowledgement held back, as if
// lost on the line: the file hold_file, read at each sending, names it as
// "NAME N" (the N-th sending of NAME since the start), so that a PC stopped
// between the two finds the controller's copy made, whatever the scheduler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"

// Reply codes (the last five bytes of a reply).
namespace simcode {
constexpr const char *DONE = "0  00";        // renamed, created
constexpr const char *ASK_DELETE = "2  02";  // the file exists: delete it?
constexpr const char *ASK_REPLACE = "2  04"; // the file exists: overwrite it?
constexpr const char *NO_FILE = "3  01";
constexpr const char *NAME_TAKEN = "3  03";
constexpr const char *BAD_NAME = "3  05";
constexpr const char *NO_DEVICE = "3  06";
constexpr const char *FAILED = "3  07"; // the storage could not be written
} // namespace simcode

// A fault put on the sendings of one controller file name (case ignored).
struct SimFault {
    enum Kind { Refuse, Corrupt } kind = Refuse;
    std::string name;
    int nth = 0; // the n-th sending of that name since the start; 0: every one
};
// "NAME" or "NAME:N" as the command line gives it; false when malformed.
bool sim_parse_fault(SimFault::Kind kind, const std::string &text, SimFault *fault);

struct SimConfig {
    std::string storage = "cnc"; // one folder per device
    bool no_ack = false;         // take commands and never answer them
    int noise = 0; // stray bytes where the PC drops anything: before each ACK, before the
                   // first block of a text, before a reply line
    uint32_t noise_seed = 1;
    long cycle_ms = -1;       // cycle program: how long a part runs; < 0: no cycle program
    long quiet_ms = 1000;     // silence on the line before a part starts or "%" goes out
    long close_ms = 150;      // least silence after "%" that ends a text the PC sends
    long abandon_ms = 600000; // an exchange that hears nothing this long is given up
    std::vector<SimFault> faults;
    std::string hold_file; // "" none; else names the sending whose acknowledgement is held
};

enum class SimState {
    Idle,
    Text,      // sending blocks, waiting for DC1 after a block with a line
    OutOpen,   // sent DC1, waiting for the opening "%"
    OutAnswer, // asked whether to overwrite, waiting for the answer line
    OutData,   // taking lines
    DelAnswer, // asked whether to delete, waiting for the answer line
};

// One parsed command line.
struct SimCommand {
    enum Kind { Dir, Input, Output, Del, Ren, Cre } kind = Dir;
    std::string dev;        // as sent, cut at its first space or zero byte
    std::string name;       // Dir: unused
    std::string arg1, arg2; // Ren: new name; Cre: line size, line count
};

// Parses a command line (without its CR LF). Garbage before the command is
// skipped, so a stray byte left on the line does not hide the next command.
// false when the line holds no command we know.
bool sim_parse(const std::string &line, SimCommand *cmd);

struct Sim {
    SimConfig cfg;
    // What it did, one line each, without time ("DIR MP0: 3 files").
    std::function<void(const std::string &)> log;

    explicit Sim(SimConfig c) : cfg(std::move(c)), rng(cfg.noise_seed ? cfg.noise_seed : 1) {}

    // Creates the storage and its device folders.
    Status open();
    // Takes bytes the PC sent at time now (ms, any origin, never decreasing).
    void feed(const uint8_t *data, size_t n, long now);
    void feed(const std::string &bytes, long now) {
        feed(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), now);
    }
    // Lets time pass: ends a received text after its silence, gives up a dead
    // exchange, runs the cycle program.
    void tick(long now);
    // The bytes to send, in order; they are handed out once.
    std::string take();
    // When tick next has something to do (absolute ms); -1 when only a byte
    // from the PC can change anything.
    long deadline() const;
    bool busy() const { return state != SimState::Idle; }
    // The line went down: the exchange in progress is given up and what was
    // not yet taken is lost with the line. The cycle program goes on.
    void line_dropped();

    // --- state, public for tests and the log ---
    SimState state = SimState::Idle;
    std::string out;    // not yet taken
    std::string cmdbuf; // bytes since the last LF, watched for a command line
    long last_rx = 0;   // time of the last byte received
    long last_busy = 0; // time the line last carried a byte either way

    // Text being sent.
    std::vector<std::string> text;
    size_t text_next = 0;
    bool text_dir = false; // a listing: one byte follows for the PC's closing wait

    // Text being received.
    std::string in_path;             // file to write; "" when the text is thrown away
    std::string in_devdir;           // device folder, to tell the cycle files apart
    std::string in_name;             // name as it will be stored
    bool in_keep = false;            // the text is stored when it closes
    bool in_corrupt = false;         // stored with one byte changed
    bool in_hold = false;            // stored, the acknowledgement held back
    const char *in_refuse = nullptr; // code of a refusal, sent after the "%"
    std::vector<std::string> in_lines;
    std::string in_line;
    bool in_line_started = false;
    long in_last_char = 0;
    long in_max_gap = 0;      // widest pause between the characters of a line so far
    bool pct_pending = false; // a "%" that may close the text
    long pct_at = 0;
    std::string answer; // the answer line being received
    std::string del_path;

    // Cycle program.
    std::map<long, std::vector<std::string>> ran; // parts run since "CIKL" last came, their lines
    bool ciklf_came = false;                      // "CIKLF" came since "CIKL" did
    bool started = false;                         // the operator has started the cycle program
    bool armed = false;                           // "CIKLF" came: look whether its part can run
    bool dir0_seen = false;                       // the PC listed MP0 since "CIKLF" came
    bool running = false;
    long run_end = 0, run_part = 0, run_count = 0;
    bool signal_pending = false; // a part ended: "%" to send when the line allows

    uint32_t rng;
    std::map<std::string, int> sendings; // per folded name, since the start

  private:
    void byte(uint8_t b, long now);
    void start(const SimCommand &c, long now);
    void reset_exchange();
    void emit(const std::string &bytes, long now);
    std::string noise_bytes();
    void ack(long now);
    void send_text(std::vector<std::string> lines, bool dir, long now);
    void send_block(long now);
    void close_text(long now);
    void reply(const std::string &text, const char *code, long now);
    void out_open(long now);
    void out_close(long now);
    void stored(const std::string &devdir, const std::string &name);
    // Whether a fault of that kind is put on this sending of name; the
    // refusal's test counts the sending (it comes first).
    bool fault(SimFault::Kind kind, const std::string &name);
    // Whether hold_file names this sending of name (counted by fault).
    bool held(const std::string &name);
    void cycle(long now);
    void say(const std::string &s) {
        if (log) log(s);
    }
};
