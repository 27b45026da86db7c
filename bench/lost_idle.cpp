// Processor time of the program while its port is lost for 30 s: nclnk runs
// in a pseudo-terminal of its own, as an operator starts it, once with COM1
// a symbolic link to a pseudo-terminal that is then closed and taken away
// (the adapter pulled out: reopened by name once a second), once with COM1
// a network address whose server is then gone (each reopen refused, in a
// thread of its own). Both idle in the menu bar meanwhile. Each must use
// under 1 % of one core. Prints the figures; exit status 1 when over.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/ser2net.h" // s2n::binary_dir()

namespace {

struct Child {
    const char *name;
    pid_t pid = -1;
    int term = -1; // the master of its terminal: its screen, read away
    std::string trace;
};

// Starts nclnk with args in a terminal of 80 x 25, in folder dir.
Child start(const char *name, const std::string &dir, std::vector<std::string> args) {
    Child c;
    c.name = name;
    c.trace = dir + "/trace-" + name + ".txt";
    args.insert(args.begin(), s2n::binary_dir() + "/nclnk");
    args.push_back("--trace");
    args.push_back(c.trace);
    winsize ws{25, 80, 0, 0};
    c.pid = forkpty(&c.term, nullptr, nullptr, &ws);
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    fcntl(c.term, F_SETFL, O_NONBLOCK);
    return c;
}

// Reads what the children drew for ms milliseconds, so that no write of
// theirs blocks.
void drain(std::vector<Child *> cs, long ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return;
        std::vector<pollfd> p;
        for (Child *c : cs)
            p.push_back({c->term, POLLIN, 0});
        poll(p.data(), p.size(), static_cast<int>(left));
        char buf[4096];
        for (Child *c : cs)
            while (read(c->term, buf, sizeof buf) > 0) {
            }
    }
}

// User and system time of pid in seconds.
double cpu_of(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t r = s.rfind(')');
    if (r == std::string::npos) return -1;
    std::istringstream in(s.substr(r + 2));
    std::string field;
    unsigned long long ut = 0, st = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14) ut = std::stoull(field);
        if (i == 15) st = std::stoull(field);
    }
    return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int count_lines(const std::string &path, const std::string &text) {
    std::ifstream f(path);
    std::string l;
    int n = 0;
    while (std::getline(f, l))
        n += l.find(text) != std::string::npos;
    return n;
}

} // namespace

int main() {
    char tmpl[] = "/tmp/nclnk-lost-idle.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 2;
    }
    std::string dir = tmpl;
    // The adapter: a pseudo-terminal behind a link.
    int master, slave;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 2;
    }
    close(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC); // only we may hold it, or it never hangs up
    std::string link = dir + "/line";
    if (symlink(name, link.c_str()) != 0) {
        std::perror("symlink");
        return 2;
    }
    // The device server: a listening socket on a free port of 127.0.0.1.
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t al = sizeof a;
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(lfd, 1) != 0 || getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &al) != 0) {
        std::perror("listen");
        return 2;
    }
    std::string addr = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    Child tty = start("tty", dir, {"--com1", link, "--time-scale", "0"});
    Child net = start("net", dir, {"--com1", addr, "--time-scale", "0"});
    drain({&tty, &net}, 1500);
    // Both lose their line: the pseudo-terminal closes and its link goes; the
    // connection and the server go.
    int conn = accept(lfd, nullptr, nullptr);
    unlink(link.c_str());
    close(master);
    if (conn >= 0) close(conn);
    close(lfd);
    drain({&tty, &net}, 2000);

    const double seconds = 30;
    double t0 = cpu_of(tty.pid), n0 = cpu_of(net.pid);
    auto w0 = std::chrono::steady_clock::now();
    drain({&tty, &net}, static_cast<long>(seconds * 1000));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    double t1 = cpu_of(tty.pid), n1 = cpu_of(net.pid);

    bool ok = true;
    for (auto [c, cpu] : {std::pair{&tty, t1 - t0}, std::pair{&net, n1 - n0}}) {
        int lost = count_lines(c->trace, "line lost");
        int fails = count_lines(c->trace, "reopen failed");
        double percent = 100.0 * cpu / wall;
        std::printf("lost_idle: %s port lost %.1f s: %.3f s processor = %.3f %% of one core "
                    "(losses traced %d, reopen failures traced %d)\n",
                    c->name, wall, cpu, percent, lost, fails);
        if (lost != 1 || fails != 1 || percent >= 1.0 || cpu < 0) ok = false;
        kill(c->pid, SIGTERM);
    }
    drain({&tty, &net}, 300);
    for (Child *c : {&tty, &net}) {
        waitpid(c->pid, nullptr, 0);
        close(c->term);
    }
    std::filesystem::remove_all(dir);
    if (!ok)
        std::printf("lost_idle: FAILED (limit 1 %% of one core, one loss and one reason traced)\n");
    return ok ? 0 : 1;
}
