/*
 * Turns what the program does into journal rows. Single events have plain functions; preparations,
 * restarts and loadings have objects that take a mark when built and write their closing row in
 * the destructor. Each path fills a JournalRow and hands it to journal_event, which stamps and
 * appends it. Reasons of failure are mostly found rather than passed in: a mark holds
 * report_count, and a different count later means that the last report is the reason.
 * JournalLoading, journal_signal and journal_part share the one loading state below, so one
 * loading is followed at a time.
 */
#include "journal/journal.h"

#include <iostream>
#include <sstream>

#include "link/line.h"
#include "platform/cp866.h"
#include "platform/digest.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/state.h"
#include "port/uart.h"
#include "screen/progress.h"
#include "screen/report.h"
#include "screen/windows.h"

namespace {

// Set by the first append that fails and cleared only by journal_reset; an append that succeeds in
// between does not clear it.
bool failure_said;

// Said once, without waiting for a key: the work it would hold up matters more.
void say_failure(const Error &e) {
    uart_trace_note("journal: " + e.text() + "; the work goes on without it");
    WINDOW *w = proc;
    if (!w || !verify_wnd(&w)) {
        std::cerr << "nclnk: cannot write the journal " << e.text() << "\n";
        return;
    }
    std::string text = "Журнал "_866;
    text += JOURNAL_FILE;
    text += " не записывается: "_866;
    std::string why = e.err ? errno_text866(e.err, ErrnoOf::workdir_file) : "это не файл"_866;
    // The text is code page 866, one byte a character, so its size is also its width in columns.
    // The fixed words take 25, which leaves the reason 52 less the length of the file name.
    const std::size_t room = 77 - text.size(); // interior column 1 to 77
    if (why.size() > room) {
        why.resize(room);
        // The cut may fall inside a word, so it moves back to the last space; a reason without a
        // space is dropped whole.
        std::size_t sp = why.rfind(' ');
        why.resize(sp == std::string::npos ? 0 : sp);
    }
    text += why;
    progress_end();
    clear_window(proc);
    proc->wcolor[NORMAL] = proc->wcolor[ACCENT];
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", text.c_str());
    proc->wcolor[NORMAL] = proc->_pn;
    env().flush();
}

// A disk name as the operation opened it.
std::string text(const char *name866) {
    // A null name becomes an empty text, since a std::string must not be built from a null
    // pointer.
    return name866 ? name866 : "";
}

// A text shown or an answer typed, without the spaces around it.
std::string trimmed(const char *text866) {
    std::string t = text866 ? text866 : "";
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    std::size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first);
}

std::string utf8(const char *text866) {
    return cp866::to_utf8(trimmed(text866));
}

// "COM1 /dev/ttyS0": the port (the one in use by default) and its device or address.
std::string port_text(int p = port) {
    // The default argument is evaluated at each call, so it follows a change of port.
    return "COM" + std::to_string(p + 1) + " " + uart_path(p);
}

long clock_ms() {
    return static_cast<long>(clock_us() / 1000);
}

double since(const JournalMark &m) {
    return static_cast<double>(clock_ms() - m.t0) / 1000.0;
}

// The failure shown since m, as its reason; empty when none was.
std::string failure_since(const JournalMark &m) {
    // However many reports were made since the mark, only the text of the last one is given.
    return report_count() != m.reports ? utf8(report_last().c_str()) : std::string();
}

// not_completed compares against these very words, so a changed text must be changed there too.
const char *result_text(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return "ok";
    case Outcome::aborted: return "aborted";
    case Outcome::failed:
    case Outcome::malformed: return "failed"; // the reason is the report shown
    case Outcome::lost: return "link lost";
    case Outcome::refused: return "failed"; // with the controller's code as its detail
    case Outcome::cancelled: return "cancelled";
    }
    return "failed";
}

// The detail of a row that did not complete: the reason shown, or the key.
void not_completed(JournalRow &r, const std::string &why) {
    // The reason goes before whatever detail the row already has. Rows with the result "ok" or
    // "cancelled" pass through unchanged, as does a failed row without a reason.
    if (r.result == std::string("failed") && !why.empty())
        r.detail = r.detail.empty() ? why : why + "; " + r.detail;
    else if (r.result == std::string("aborted"))
        r.detail =
            r.detail.empty() ? "прервано клавишей ESC" : "прервано клавишей ESC; " + r.detail;
    else if (r.result == std::string("link lost"))
        r.detail = r.detail.empty() ? "линия оборвана" : "линия оборвана; " + r.detail;
}

// Adds the digest and sizes of a file. An empty name, a name with a slash or a file that cannot be
// read leaves the row's fields as they were, so the row is still written.
void disk_file(JournalRow &r, const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos) return;
    Result<InputDigest> d = sha256_file(dos_resolve(name));
    if (!d) return;
    r.sha256 = d->hex;
    r.bytes = d->bytes;
    r.lines = d->lines;
}

// Set by journal_program_start and read by journal_program_end for the run time.
JournalMark program;

// Filled afresh when a JournalLoading is built and cleared when it ends. A signal is kept on two
// clocks: signal_clock gives the duration, signal_wall the time of day shown in the part's row.
struct Loading {
    bool on = false;
    bool continuation = false;
    int parts = 0;
    JournalMark part; // since the last part row (or the start)
    bool signalled = false;
    long signal_clock = 0;
    int64_t signal_wall = 0;
} loading;

std::string loading_name(bool continuation, const char *what) {
    return std::string(continuation ? "continue_" : "load_") + what;
}

} // namespace

void journal_event(JournalRow r) {
    Status st = journal_append(JOURNAL_FILE, journal_line(journal_time_text(wall_ms()), r));
    if (st || failure_said) return;
    // Set before the failure is said, so that an event raised meanwhile would not say it a second
    // time. Callers never learn of the failure.
    failure_said = true;
    say_failure(st.error());
}

const StateReset reset_journal([] { journal_reset(); });

void journal_reset() {
    failure_said = false;
    loading = Loading{};
}

void journal_link(int p, bool up) {
    // The port comes from the caller because the line that changed need not be the one in use.
    JournalRow r;
    r.event = up ? "link_back" : "link_lost";
    r.port = port_text(p);
    r.result = up ? "ok" : "link lost";
    r.detail = up ? "порт открыт снова" : "линия оборвана";
    journal_event(r);
}

void journal_program_start() {
    program = journal_mark();
    JournalRow r;
    r.event = "start";
    r.port = port_text();
    r.result = "ok";
    r.detail = "nclnk " NCLNK_VERSION "; COM1 " + uart_path(0) + "; COM2 " + uart_path(1);
    journal_event(r);
}

void journal_program_end(int status) {
    JournalRow r;
    r.event = "end";
    r.port = port_text();
    r.result = "ok";
    r.detail = "код выхода " + std::to_string(status);
    r.seconds = since(program);
    journal_event(r);
}

JournalMark journal_mark() {
    return {clock_ms(), report_count()};
}

void journal_operation(JournalOp op, const JournalMark &m, Outcome outcome, const char *name,
                       const char *nameu, const char *other) {
    // Indexed by the value of JournalOp, so the order here must stay that of the enumeration;
    // remove is written as "delete".
    static const char *const events[6] = {"list", "receive", "send", "delete", "rename", "create"};
    JournalRow r;
    r.event = events[static_cast<int>(op)];
    r.port = port_text();
    r.result = result_text(outcome);
    // Taken before the disk file is read for its digest below, so that reading does not count as
    // time of the operation.
    r.seconds = since(m);
    // The controller's names as the command carried them, the disk's as opened.
    std::string sizes = op == JournalOp::create && other ? other : ""; // "size count"
    // For create, "80 100" splits into size "80" and count "100"; without a space the whole text
    // is the size and the count is empty.
    std::size_t sp = sizes.find(' ');
    std::string size = sizes.substr(0, sp),
                count = sp == std::string::npos ? std::string() : sizes.substr(sp + 1);
    // The order here fixes the indexes used below: f[0] the controller file, f[1] its device, f[2]
    // the new name or the line size, f[3] the line count. The vector holds pointers into size and
    // count, which must outlive the call of fields_sent.
    std::vector<const char *> fields = {name, nameu};
    if (op == JournalOp::rename) fields.push_back(other);
    if (op == JournalOp::create) fields.insert(fields.end(), {size.c_str(), count.c_str()});
    std::vector<std::string> f = fields_sent(fields);
    for (std::string &t : f)
        t = cp866::to_utf8(t);
    if (op == JournalOp::list)
        r.device = cp866::to_utf8(dir_device_sent(nameu));
    else
        r.controller_file = f[0], r.device = f[1];
    switch (op) {
    case JournalOp::list:
    case JournalOp::remove: break;
    case JournalOp::receive:
        r.disk_file = cp866::to_utf8(text(name));
        // The file is written only from a whole text: else what lies there is older.
        if (outcome == Outcome::done) disk_file(r, text(name));
        break;
    case JournalOp::send:
        r.disk_file = cp866::to_utf8(text(other));
        // Unlike a received file, the file sent is digested whatever the outcome.
        disk_file(r, text(other));
        break;
    case JournalOp::rename: r.detail = "новое имя " + f[2]; break;
    case JournalOp::create: r.detail = "размер строки " + f[2] + "; строк " + f[3]; break;
    }
    // A refusal is also "failed" in result_text, but its reason is the controller's answer and not
    // a report, so it is handled apart and put before the detail. A cancellation replaces the
    // detail altogether.
    if (outcome == Outcome::refused)
        r.detail = r.detail.empty() ? utf8(last_refusal().c_str())
                                    : utf8(last_refusal().c_str()) + "; " + r.detail;
    else if (outcome == Outcome::cancelled)
        r.detail = "отменено клавишей ESC";
    else
        not_completed(r, failure_since(m));
    journal_event(r);
}

JournalPreparation::JournalPreparation(const std::string &input, const std::string &w)
    : m_(journal_mark()), input_(input), w_(w) {}

void JournalPreparation::digest(const InputDigest &d) {
    // An empty digest is ignored; if none ever arrives, the destructor reads the input itself.
    if (d.hex.empty()) return;
    sha_ = d.hex, bytes_ = d.bytes, lines_ = d.lines;
}

JournalPreparation::~JournalPreparation() {
    JournalRow r;
    r.event = "prepare";
    r.disk_file = utf8(input_.c_str());
    if (sha_.empty())
        disk_file(r, input_);
    else
        r.sha256 = sha_, r.bytes = bytes_, r.lines = lines_;
    std::string why = failure_since(m_);
    r.result = why.empty() ? "ok" : "failed";
    std::string values = "W=" + utf8(w_.c_str()) + "; размер части " + std::to_string(razch);
    if (why.empty()) {
        // The part count is read only after a success; a count that cannot be read is shown as
        // "?".
        Result<long> parts = dos_read_number("cikl");
        r.detail = values + "; частей " + (parts ? std::to_string(*parts) : std::string("?"));
    } else {
        r.detail = why + "; " + values;
    }
    r.seconds = since(m_);
    journal_event(r);
}

int journal_batch_preparation(const std::string &input, const std::string &w,
                              const std::function<int(std::ostream &err, InputDigest *)> &run) {
    JournalMark m = journal_mark();
    JournalRow r;
    r.event = "prepare";
    r.disk_file = input; // as given on the command line, already UTF-8
    std::ostringstream err;
    InputDigest d;
    int status = run(err, &d);
    // The digest is sought in three steps: the one run filled in, then the input read under the
    // name as given, then the same name through dos_resolve in disk_file.
    if (!d.hex.empty())
        r.sha256 = d.hex, r.bytes = d.bytes, r.lines = d.lines;
    else if (Result<InputDigest> whole = sha256_file(input))
        r.sha256 = whole->hex, r.bytes = whole->bytes, r.lines = whole->lines;
    else
        disk_file(r, input);
    // The messages are collected while run works and reach standard error only after it returns.
    std::cerr << err.str();
    r.result = status == 0 ? "ok" : "failed";
    std::string why = err.str();
    // The reason is the first line without the program's prefix of 7 characters: "nclnk: no file"
    // gives "no file".
    why = why.substr(0, why.find('\n'));
    if (why.rfind("nclnk: ", 0) == 0) why.erase(0, 7);
    Result<long> parts = status == 0 ? dos_read_number("cikl") : Result<long>(Error{});
    r.detail = status != 0 ? why + "; W=" + w
               : parts     ? "W=" + w + "; частей " + std::to_string(*parts)
                           : "W=" + w;
    r.detail += "; без экрана (--prepare)";
    r.seconds = since(m);
    journal_event(r);
    return status;
}

JournalRestart::JournalRestart(const std::string &part) : m_(journal_mark()) {
    // Only the first character decides: "12" is recorded as a part, while a text starting with
    // anything but a digit is recorded as an answer.
    bool number = !part.empty() && part[0] >= '0' && part[0] <= '9';
    detail_ = (number || part.empty() ? "часть " : "ответ ") + utf8(part.c_str());
}

void JournalRestart::chosen(int part, uint64_t line, const std::string &block) {
    detail_ += "; в части " + std::to_string(part) + ", строка " + std::to_string(line) +
               ", кадр " + utf8(block.c_str());
}

void JournalRestart::answers(const std::string &from_zero, const std::string &approach,
                             const std::string &w) {
    detail_ += "; от 0 станка " + utf8(from_zero.c_str()) + "; подход " + utf8(approach.c_str()) +
               "; W=" + utf8(w.c_str());
}

JournalRestart::~JournalRestart() {
    JournalRow r;
    r.event = "restart";
    r.disk_file = "prodol";
    // ESC outranks a reason given by failed(), which outranks a report shown since the start. No
    // reason at all means success, and only then is "prodol" digested.
    std::string why = cancelled_      ? "отменено клавишей ESC"
                      : !why_.empty() ? why_
                                      : failure_since(m_);
    r.result = cancelled_ ? "cancelled" : why.empty() ? "ok" : "failed";
    if (why.empty()) disk_file(r, "prodol");
    r.detail = why.empty() ? detail_ : detail_.empty() ? why : why + "; " + detail_;
    r.seconds = since(m_);
    journal_event(r);
}

JournalLoading::JournalLoading(bool continuation)
    : m_(journal_mark()), continuation_(continuation) {
    loading = Loading{};
    loading.on = true;
    loading.continuation = continuation;
    // Until the first part row, failures count from the start of the loading.
    loading.part = m_;
    Result<long> parts = dos_read_number("CIKL");
    loading.parts = static_cast<int>(parts.value_or(0));
    JournalRow r;
    r.event = loading_name(continuation, "start");
    r.port = port_text();
    r.result = "ok";
    r.detail = parts ? "частей " + std::to_string(*parts) : std::string("файл CIKL не открыт");
    if (continuation)
        if (Result<long> placed = dos_read_number("CIKLF"))
            r.detail += "; загружено " + std::to_string(*placed);
    journal_event(r);
}

JournalLoading::~JournalLoading() {
    JournalRow r;
    r.event = loading_name(continuation_, "end");
    r.port = port_text();
    // Counted from the last part row, so a failure already recorded there is not given again as
    // the reason of the end row.
    std::string why = failure_since(loading.part);
    if (done_) {
        r.result = "ok";
        r.detail = "частей " + std::to_string(loading.parts);
    } else if (!why.empty()) {
        r.result = "failed";
        r.detail = why;
    } else {
        r.result = uart_lost() ? "link lost" : "aborted";
        not_completed(r, why);
    }
    r.seconds = since(m_);
    // Cleared only now, because the lines above still need its part count and mark.
    loading = Loading{};
    journal_event(r);
}

void journal_signal() {
    // A second signal before the next part row replaces the first.
    loading.signalled = true;
    loading.signal_clock = clock_ms();
    loading.signal_wall = wall_ms();
}

void journal_part(int nn, Outcome outcome, const std::string &note, const std::string &file) {
    JournalRow r;
    r.event = loading_name(loading.continuation, "part");
    r.port = port_text();
    r.device = "MP2";
    r.controller_file = "F";
    r.disk_file = file.empty() ? "F" + std::to_string(nn) : file;
    disk_file(r, r.disk_file);
    r.result = result_text(outcome);
    // Must be read before the mark is renewed below, or the reason for this part would be lost.
    std::string why = failure_since(loading.part);
    r.detail = "часть " + std::to_string(nn) + " из " + std::to_string(loading.parts);
    if (!file.empty()) r.detail += "; программа " + file + " вместо части";
    if (loading.signalled) {
        r.detail += "; сигнал " + journal_time_text(loading.signal_wall);
        // Runs from the signal to this row; without a signal the row gets no duration.
        r.seconds = static_cast<double>(clock_ms() - loading.signal_clock) / 1000.0;
    } else {
        r.detail += "; без сигнала";
    }
    if (!note.empty()) r.detail = utf8(note.c_str()) + "; " + r.detail;
    // A note already tells what went wrong, so the report's text is held back to avoid saying it
    // twice; the words for ESC or a lost line are still added in front.
    not_completed(r, note.empty() ? why : std::string());
    // The signal is used up and a new mark taken, so the next part neither claims this signal nor
    // inherits this part's failure.
    loading.signalled = false;
    loading.part = journal_mark();
    journal_event(r);
}
