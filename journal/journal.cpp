#include "journal/journal.h"

#include <cerrno>
#include <chrono>
#include <iostream>
#include <sstream>

#include "link/line.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/state.h"
#include "port/uart.h"
#include "screen/progress.h"
#include "screen/report.h"
#include "screen/windows.h"

namespace {

std::function<int64_t()> wall_clock;
bool failure_said;

int64_t wall_ms() {
    if (wall_clock) return wall_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The reason in words of the shop floor, code page 866.
std::string reason866(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return "нет прав на запись"_866;
    case EROFS: return "папка только для чтения"_866;
    case ENOSPC:
    case EDQUOT: return "диск заполнен"_866;
    case ENOENT: return "рабочей папки больше нет"_866;
    default: return errno_text866(err);
    }
}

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
    std::string why = e.err ? reason866(e.err) : "это не файл"_866;
    const std::size_t room = 77 - text.size(); // interior column 1 to 77
    if (why.size() > room) {
        why.resize(room);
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

// A name or answer as typed, without the padding of its field.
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
    return report_count() != m.reports ? utf8(report_last().c_str()) : std::string();
}

const char *result_text(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return "ok";
    case Outcome::aborted: return "aborted";
    case Outcome::failed: return "failed";
    case Outcome::lost: return "link lost";
    }
    return "failed";
}

// The detail of a row that did not complete: the reason shown, or the key.
void not_completed(JournalRow &r, const std::string &why) {
    if (r.result == std::string("failed") && !why.empty())
        r.detail = r.detail.empty() ? why : why + "; " + r.detail;
    else if (r.result == std::string("aborted"))
        r.detail =
            r.detail.empty() ? "прервано клавишей ESC" : "прервано клавишей ESC; " + r.detail;
    else if (r.result == std::string("link lost"))
        r.detail = r.detail.empty() ? "линия оборвана" : "линия оборвана; " + r.detail;
}

void disk_file(JournalRow &r, const std::string &name) {
    std::string hex;
    long long bytes = 0, lines = 0;
    if (name.empty() || name.find('/') != std::string::npos) return;
    if (!sha256_file(dos_resolve(name), &hex, &bytes, &lines)) return;
    r.sha256 = hex;
    r.bytes = bytes;
    r.lines = lines;
}

JournalMark program;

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
    Error e;
    if (journal_append(JOURNAL_FILE, journal_line(journal_time_text(wall_ms()), r), &e)) return;
    if (failure_said) return;
    failure_said = true;
    say_failure(e);
}

const StateReset reset_journal([] {
    journal_reset();
    journal_set_wall_clock(nullptr);
});

void journal_set_wall_clock(std::function<int64_t()> unix_ms) {
    wall_clock = std::move(unix_ms);
}

void journal_reset() {
    failure_said = false;
    loading = Loading{};
}

void journal_link(int p, bool up) {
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
    static const char *const events[6] = {"list", "receive", "send", "delete", "rename", "create"};
    JournalRow r;
    r.event = events[static_cast<int>(op)];
    r.port = port_text();
    r.device = utf8(nameu);
    r.result = result_text(outcome);
    r.seconds = since(m);
    std::string n = utf8(name);
    switch (op) {
    case JournalOp::list: break;
    case JournalOp::receive:
        r.controller_file = r.disk_file = n;
        // What was written, whole or cut back to its complete lines.
        disk_file(r, trimmed(name));
        break;
    case JournalOp::send:
        r.controller_file = n;
        r.disk_file = utf8(other);
        disk_file(r, trimmed(other));
        break;
    case JournalOp::remove: r.controller_file = n; break;
    case JournalOp::rename:
        r.controller_file = n;
        r.detail = "новое имя " + utf8(other);
        break;
    case JournalOp::create: {
        r.controller_file = n;
        std::string sizes = utf8(other); // "size count"
        std::size_t sp = sizes.find(' ');
        r.detail = "размер строки " + sizes.substr(0, sp) + "; строк " +
                   (sp == std::string::npos ? std::string() : utf8(sizes.substr(sp + 1).c_str()));
        break;
    }
    }
    not_completed(r, failure_since(m));
    journal_event(r);
}

JournalPreparation::JournalPreparation(const std::string &input, const std::string &w)
    : m_(journal_mark()), input_(input), w_(w) {
    JournalRow r;
    disk_file(r, input);
    sha_ = r.sha256, bytes_ = r.bytes, lines_ = r.lines;
}

JournalPreparation::~JournalPreparation() {
    JournalRow r;
    r.event = "prepare";
    r.disk_file = utf8(input_.c_str());
    r.sha256 = sha_, r.bytes = bytes_, r.lines = lines_;
    std::string why = failure_since(m_);
    r.result = why.empty() ? "ok" : "failed";
    std::string values = "W=" + utf8(w_.c_str()) + "; размер части " + std::to_string(razch);
    if (why.empty()) {
        bool opened = false;
        long parts = dos_read_number("cikl", &opened);
        r.detail = values + "; частей " + (opened ? std::to_string(parts) : std::string("?"));
    } else {
        r.detail = why + "; " + values;
    }
    r.seconds = since(m_);
    journal_event(r);
}

int journal_batch_preparation(const std::string &input, const std::string &w,
                              const std::function<int(std::ostream &err)> &run) {
    JournalMark m = journal_mark();
    JournalRow r;
    r.event = "prepare";
    r.disk_file = input; // as given on the command line, already UTF-8
    if (!sha256_file(input, &r.sha256, &r.bytes, &r.lines)) disk_file(r, input);
    std::ostringstream err;
    int status = run(err);
    std::cerr << err.str();
    r.result = status == 0 ? "ok" : "failed";
    std::string why = err.str();
    why = why.substr(0, why.find('\n'));
    if (why.rfind("nclnk: ", 0) == 0) why.erase(0, 7);
    bool opened = false;
    long parts = status == 0 ? dos_read_number("cikl", &opened) : 0;
    r.detail = status != 0 ? why + "; W=" + w
               : opened    ? "W=" + w + "; частей " + std::to_string(parts)
                           : "W=" + w;
    r.detail += "; без экрана (--prepare)";
    r.seconds = since(m);
    journal_event(r);
    return status;
}

JournalRestart::JournalRestart(const std::string &part) : m_(journal_mark()) {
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
    std::string why = why_.empty() ? failure_since(m_) : why_;
    r.result = why.empty() ? "ok" : "failed";
    if (why.empty()) disk_file(r, "prodol");
    r.detail = why.empty() ? detail_ : why + "; " + detail_;
    r.seconds = since(m_);
    journal_event(r);
}

JournalLoading::JournalLoading(bool continuation)
    : m_(journal_mark()), continuation_(continuation) {
    loading = Loading{};
    loading.on = true;
    loading.continuation = continuation;
    loading.part = m_;
    bool opened = false;
    long parts = dos_read_number("CIKL", &opened);
    loading.parts = opened ? static_cast<int>(parts) : 0;
    JournalRow r;
    r.event = loading_name(continuation, "start");
    r.port = port_text();
    r.result = "ok";
    r.detail = opened ? "частей " + std::to_string(parts) : std::string("файл CIKL не открыт");
    if (continuation) {
        long placed = dos_read_number("CIKLF", &opened);
        if (opened) r.detail += "; загружено " + std::to_string(placed);
    }
    journal_event(r);
}

JournalLoading::~JournalLoading() {
    JournalRow r;
    r.event = loading_name(continuation_, "end");
    r.port = port_text();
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
    loading = Loading{};
    journal_event(r);
}

void journal_signal() {
    loading.signalled = true;
    loading.signal_clock = clock_ms();
    loading.signal_wall = wall_ms();
}

void journal_part(int nn, Outcome outcome, const std::string &file) {
    JournalRow r;
    r.event = loading_name(loading.continuation, "part");
    r.port = port_text();
    r.device = "MP2";
    r.controller_file = "F";
    r.disk_file = file.empty() ? "F" + std::to_string(nn) : file;
    disk_file(r, r.disk_file);
    r.result = result_text(outcome);
    std::string why = failure_since(loading.part);
    r.detail = "часть " + std::to_string(nn) + " из " + std::to_string(loading.parts);
    if (!file.empty()) r.detail += "; программа " + file + " вместо части";
    if (loading.signalled) {
        r.detail += "; сигнал " + journal_time_text(loading.signal_wall);
        r.seconds = static_cast<double>(clock_ms() - loading.signal_clock) / 1000.0;
    } else {
        r.detail += "; без сигнала";
    }
    not_completed(r, why);
    loading.signalled = false;
    loading.part = journal_mark();
    journal_event(r);
}
