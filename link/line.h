// The link to the controller: NPort, which sets up the serial line from the
// configuration, and the exchange steps every controller operation follows.
// The link polls the line and the keyboard; every wait for the controller ends
// with the awaited byte or with ESC, and blocks in the platform's wait meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint8_t ACK = 0x06, DC1 = 0x11, DC2 = 0x12, DC3 = 0x13, DC4 = 0x14, ESC = 0x1B;

// Link state set by NPort: BIOS port number, data and line status register
// addresses, part size in characters.
extern int16_t port, nport, gdan;
extern int32_t razch;

// Applies the port, speed and part-size rows of the settings table to inte
// (indices outside a row leave port/nport/gdan or razch unchanged; a speed
// index outside its row gives 9600) and initialises the port. Returns the BIOS initialisation
// status.
int NPort();

// Losses of the line so far (every port): an exchange that sees the count
// change has lost its line.
unsigned link_losses();

// The state one operation call owns, fresh at its start.
struct Xchg {
    int s = 0;                       // last key read during the operation; ESC latches the abort
    int ch = 0;                      // last byte received, low 7 bits
    unsigned losses = link_losses(); // the count when the operation began
    bool lost = false;               // the line was lost: every later receive fails at once
    int silence_ms = -1;             // > 0: a wait for a byte longer than this fails
    bool silent = false;             // one did
    bool malformed = false;          // the controller's answer broke its bounds: receiving ends
};
// The longest text line the controller's answer may hold, and the most text
// one block may hold, in bytes: far above a listing's or a file's few hundred,
// so that only an answer without a line end meets them.
constexpr std::size_t max_answer_line = 4096, max_answer_block = 64 * 1024;
// The line of x's operation is lost (now, or since the operation began).
bool link_lost(Xchg &x);
// Shows the line's loss or return in the status window, from now on; also
// tells on_event (null: nobody) of each, port p 0 for COM1, 1 for COM2.
void link_watch_start(void (*on_event)(int p, bool up) = nullptr);

// Sends one byte and waits until the transmitter can take the next: the byte
// before it has had its time on the line.
void SendCh(uint8_t b);
// Waits until every byte sent has left the line: before a pause whose start
// the controller must see.
void WaitSent();
// The key waiting in the console reader, or -1 when none: an extended key is
// its 0 alone, its scan code taken with it (a scan code 27 is no ESC).
int TakeKey();
// Drops the byte the line holds, if any: one that came with an ESC.
void DropCh();
// Sends the text's bytes (a zero byte included), then CR LF.
void SendCom(const std::string &text);
// The next byte from the line, low 7 bits (also stored in x.ch), or -1 when the
// operation is aborted: ESC now or earlier in the same operation, the line
// lost (x.lost), silence past x.silence_ms (x.silent), or a malformed answer
// (x.malformed). Other keys are read and dropped. While bytes keep coming
// without a wait, the screen is still shown every 50 ms of the machine's time.
int RecvCh(Xchg &x);
// Drops bytes until ACK (true) or an abort (false).
bool WaitAck(Xchg &x);
// Receives a text sent in DC2..DC4 blocks between two '%' and hands every
// complete line to the consumer, in order. false when it ended by an abort;
// a line longer than max_answer_line, or a block holding more than
// max_answer_block, ends it as malformed (x.malformed), memory bounded.
bool RecvText(Xchg &x, const std::function<void(const std::string &)> &consumer);
// Drops 'F' bytes; ends at the first other byte or an abort.
void WaitEnd(Xchg &x);
// nw 1: "КОМАНДА ВЫПОЛНЕНА" in an information box for 1000 ms.
void ShowDone(int nw);
// nw 1: "КОМАНДА ПРЕРВАНА" in the same box for the same 1000 ms.
void ShowAborted(int nw);

// Command texts of the controller operations, without the CR LF.
std::string cmd_dir(const char *nameu); // "DIR,/" + first three bytes + ",/TY1"
std::string cmd_input(const char *name, const char *nameu);
std::string cmd_output(const char *fname, const char *nameu);
std::string cmd_delet(const char *name, const char *nameu);
std::string cmd_remov(const char *name, const char *nameu, const char *nname);
std::string cmd_creat(const char *name, const char *nameu, const char *rstr, const char *rfile);
// What the controller got of the commands' fields, for the records kept of
// them. The directory's device: its three bytes, the template's spaces
// dropped. The fields of the other commands, given in the order the command
// carries them: each up to its first space, and those after a field that
// held a space empty, since the command ends at that space.
std::string dir_device_sent(const char *nameu);
std::vector<std::string> fields_sent(const std::vector<const char *> &fields);
