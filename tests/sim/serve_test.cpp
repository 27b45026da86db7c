// The serve loop on a real pseudo-terminal, run from a thread, with the test
// on the slave side as the program would be.
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "sim/serve.h"
#include "sim_fixture.h"
#include "support/failure.h"

using namespace simtest;

namespace {

// Up to n bytes, waiting at most ms for each.
std::string read_n(int fd, size_t n, int ms = 3000) {
    // Bytes may arrive in pieces, so the loop goes on until n are there. A timeout, an end of file
    // or an error returns what came so far, and the caller's comparison then shows what is
    // missing.
    std::string r;
    while (r.size() < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        char buf[256];
        // Asking for no more than is still wanted leaves later bytes in the terminal for the next
        // call.
        ssize_t k = read(fd, buf, std::min(sizeof buf, n - r.size()));
        if (k <= 0) break;
        r.append(buf, static_cast<size_t>(k));
    }
    return r;
}

void write_s(int fd, const std::string &s) {
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// Without raw mode the terminal would echo, hold input back until a line ends, translate CR, and
// could take DC1 and DC3 as flow control instead of passing them on.
int open_raw(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// The thread uses this object, the Sim and the log by reference or pointer, so all of them must
// stay in place until it is joined.
struct Served {
    SimLine line;
    int stop[2] = {-1, -1};
    std::thread thread;
    // Written by the thread, so it may be read only after the join.
    Result<ServeEnd> end = Error{};

    void run(Sim &sim, ServeOptions o) {
        ASSERT_EQ(pipe(stop), 0);
        o.stop_fd = stop[0];
        thread = std::thread([this, &sim, o] { end = sim_serve(sim, line.fd, o); });
    }
    void halt() {
        // May be called again: the pipe's read end stays open until the destructor, so a write
        // after the serving has ended just leaves a byte there.
        if (stop[1] >= 0) {
            ssize_t w = write(stop[1], "x", 1);
            (void)w;
        }
        if (thread.joinable()) thread.join();
    }
    ~Served() {
        // The join comes first, because the thread still polls the descriptors closed below.
        halt();
        for (int fd : stop)
            if (fd >= 0) close(fd);
        sim_close_line(&line);
    }
};

} // namespace

using SimServe = SimFixture;

TEST_F(SimServe, ServesAPseudoTerminalFromAThread) {
    // The wait before the final reply passes in real time here, so it is set to 40 ms.
    cfg.close_ms = 40;
    make();
    put("MP0", "A", "N1\n");
    Served s;
    ASSERT_TRUE(succeeded(sim_open_pty(&s.line, 9600)));
    int pc = open_raw(s.line.path);
    ASSERT_GE(pc, 0);
    s.run(*sim, {});

    write_s(pc, "DIR,/MP0,/TY1\r\n");
    // 31 bytes: ACK, DC2 and %, a 15-column entry, CR LF, DC4 and ten fill bytes. The size 3 is
    // that of "N1\n".
    std::string block = ACK + DC2 + "%" + entry("A", 3) + "\r\n" + DC4 + FILL;
    EXPECT_EQ(hexs(read_n(pc, block.size())), hexs(block));
    write_s(pc, DC3 + DC1);
    EXPECT_EQ(hexs(read_n(pc, 4)), hexs(DC2 + "%" + DC4 + "\r"));

    write_s(pc, "COP,/TY1,B/MP0\r\n");
    EXPECT_EQ(hexs(read_n(pc, 6)), hexs(ACK + "OK\r\n" + DC1));
    write_s(pc, "%");
    // Each DC1 is read before the next piece goes out, which keeps both sides in step through the
    // opening %, the text and the closing %.
    EXPECT_EQ(read_n(pc, 1), DC1);
    write_s(pc, "X1\n");
    EXPECT_EQ(read_n(pc, 1), DC1);
    write_s(pc, "%");
    EXPECT_EQ(hexs(read_n(pc, 4)), hexs("\rFF\n")); // after the silence
    EXPECT_EQ(read_file(file("MP0", "B")), "X1\n");
    EXPECT_EQ(read_n(pc, 1, 200), ""); // nothing more

    s.halt();
    ASSERT_TRUE(succeeded(s.end));
    EXPECT_EQ(*s.end, ServeEnd::Stopped);
    close(pc);
}

TEST_F(SimServe, HangsUpAfterTheGivenNumberOfBytes) {
    make();
    Served s;
    ASSERT_TRUE(succeeded(sim_open_pty(&s.line, 9600)));
    int pc = open_raw(s.line.path);
    ASSERT_GE(pc, 0);
    ServeOptions o;
    o.hangup_after = 16; // the 15 bytes of the command and the ACK
    s.run(*sim, o);
    write_s(pc, "DIR,/MP1,/TY1\r\n");
    // Joined without a stop byte, so the loop has to end through hangup_after alone.
    s.thread.join();
    ASSERT_TRUE(succeeded(s.end));
    EXPECT_EQ(*s.end, ServeEnd::HungUp);
    // Asking for 100 bytes shows that nothing follows the ACK.
    EXPECT_EQ(hexs(read_n(pc, 100, 100)), hexs(ACK));
    sim_close_line(&s.line);
    // The program's side now sees the line gone.
    struct pollfd p = {pc, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char c;
    // A terminal whose other side is closed may give end of file or an error, and either will do.
    EXPECT_LE(read(pc, &c, 1), 0);
    close(pc);
}

TEST_F(SimServe, ABaudLimitTakesBytesNoFasterThanTheLineWould) {
    make();
    Served s;
    ASSERT_TRUE(succeeded(sim_open_pty(&s.line, 9600)));
    int pc = open_raw(s.line.path);
    ASSERT_GE(pc, 0);
    ServeOptions o;
    o.baud_limit = 2400; // 4.17 ms a byte
    s.run(*sim, o);
    // Stray bytes, then a command: its ACK can only come once every byte has
    // been taken, at most two of them ahead of their time.
    const std::string bytes = std::string(100, 'z') + "DIR,/MP1,/TY1\r\n";
    auto t0 = std::chrono::steady_clock::now();
    write_s(pc, bytes);
    EXPECT_EQ(hexs(read_n(pc, 1, 5000)), hexs(ACK));
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    // A byte takes ten bits on the line with its start and stop bits, so 113 of the 115 bytes need
    // 113 * 10000 / 2400 = 470 ms. Only the lower bound is checked, so a slow machine does no
    // harm.
    EXPECT_GE(ms, static_cast<long>((bytes.size() - 2) * 10000 / 2400));
    s.halt();
    ASSERT_TRUE(succeeded(s.end));
    EXPECT_EQ(*s.end, ServeEnd::Stopped);
    close(pc);
}

TEST_F(SimServe, LogsBytesAndDeeds) {
    make();
    std::string path = (tmp.path / "log").string();
    FILE *log = fopen(path.c_str(), "w");
    ASSERT_NE(log, nullptr);
    // Set after make(), which installs the fixture's own collector. Deeds come through this hook
    // and bytes through o.log, both into one file.
    sim->log = [log](const std::string &t) { sim_log_text(log, t); };
    Served s;
    ASSERT_TRUE(succeeded(sim_open_pty(&s.line, 9600)));
    int pc = open_raw(s.line.path);
    ServeOptions o;
    o.log = log;
    s.run(*sim, o);
    write_s(pc, "DIR,/MP1,/TY1\r\n");
    read_n(pc, 1 + 3 + 10 + 4);
    // The thread must be done with the log before fclose, which also flushes the text for
    // read_file.
    s.halt();
    fclose(log);
    std::string text = read_file(path);
    EXPECT_NE(text.find("< 44 49 52 2C 2F 4D 50 31 2C 2F 54 59 31 0D 0A |DIR,/MP1,/TY1..|"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("* DIR MP1: 0 files"), std::string::npos) << text;
    EXPECT_NE(text.find("> 06 12 25 14"), std::string::npos) << text;
    close(pc);
}
