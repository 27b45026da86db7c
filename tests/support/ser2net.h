// Real serial device servers for tests and benchmarks: Debian's ser2net on
// 127.0.0.1, started with a configuration of our own and stopped by its
// process id, and the controller emulator (nclnk-sim --pty) as the far end
// of a pseudo-terminal. Header only, so benchmarks use it without the test
// library.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace s2n {

// SIGTERM to a child this test started, then its end waited for; pid -1 after.
inline void stop_child(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
    pid = -1;
}

// A TCP port on 127.0.0.1 that nothing uses right now (bound to port 0 and
// read back, then freed for the server to take).
inline int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// The kernel lists a socket listening on 127.0.0.1:port (read from
// /proc/net/tcp: a probe connection would make the server open its device).
inline bool listening(int port) {
    std::ifstream f("/proc/net/tcp");
    std::string line;
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    while (std::getline(f, line)) {
        std::istringstream l(line);
        std::string sl, local, remote, st;
        l >> sl >> local >> remote >> st;
        if (local == want && st == "0A") return true;
    }
    return false;
}

// The build folder: NCLNK_BINARY_DIR, else the one above the folder of this
// program (build/tests/test_net, build/bench/bench_net_rate).
inline std::string binary_dir() {
    if (const char *d = getenv("NCLNK_BINARY_DIR")) return d;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string p(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int up = 0; up < 2; up++)
        p = p.substr(0, p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/'));
    return p.empty() ? "." : p;
}

struct Ser2net {
    struct Conn {
        bool rfc2217 = false;
        std::string device; // the pseudo-terminal's path
        int port = 0;       // chosen by start()
    };
    std::vector<Conn> conns;
    pid_t pid = -1;
    std::string why; // after a failed start

    Ser2net() = default;
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;
    ~Ser2net() { stop(); }

    // Writes dir/ser2net.yaml with a connection per entry of conns (a tcp or
    // telnet(rfc2217),tcp accepter on 127.0.0.1, a serialdev connector with
    // the local option), starts ser2net -n -d -c on it and waits until every
    // port listens.
    bool start(const std::string &dir) {
        std::string conf = dir + "/ser2net.yaml";
        {
            std::ofstream y(conf);
            int n = 0;
            for (Conn &c : conns) {
                c.port = free_port();
                y << "connection: &con" << n++ << "\n"
                  << "  accepter: " << (c.rfc2217 ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1,"
                  << c.port << "\n"
                  << "  connector: serialdev," << c.device << ",local\n";
            }
            if (!y) {
                why = conf + ": cannot write";
                return false;
            }
        }
        std::string log = dir + "/ser2net.log";
        pid = fork();
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 1), dup2(fd, 2);
            execlp("ser2net", "ser2net", "-n", "-d", "-c", conf.c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            why = "fork failed";
            return false;
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (const Conn &c : conns)
            while (!listening(c.port)) {
                int st;
                if (waitpid(pid, &st, WNOHANG) == pid || std::chrono::steady_clock::now() > end) {
                    pid = -1;
                    std::ifstream l(log);
                    why = "ser2net did not listen on " + std::to_string(c.port) + ": " +
                          std::string(std::istreambuf_iterator<char>(l), {});
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        return true;
    }

    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT" of connection i.
    std::string url(std::size_t i) const {
        return std::string(conns[i].rfc2217 ? "rfc2217" : "tcp") +
               "://127.0.0.1:" + std::to_string(conns[i].port);
    }

    // SIGTERM to the server and wait for it; its connections close.
    void stop() { stop_child(pid); }
};

// nclnk-sim of this build as a child process, ended by its pid: on a
// pseudo-terminal (--pty is added), or where args say (--listen).
struct SimProcess {
    pid_t pid = -1;
    std::string pty; // the first line it prints: the slave path, or HOST:PORT
    std::string why;

    SimProcess() = default;
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess() { stop(); }

    bool start(const std::vector<std::string> &args, bool on_pty = true) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        std::string bin = binary_dir() + "/nclnk-sim";
        std::string parent = std::to_string(getpid());
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            std::vector<const char *> argv{bin.c_str(), "--parent", parent.c_str()};
            if (on_pty) argv.push_back("--pty");
            for (const std::string &a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(bin.c_str(), const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        if (line.empty()) {
            why = bin + " printed nothing";
            stop();
            return false;
        }
        pty = line;
        return true;
    }

    void stop() { stop_child(pid); }
};

} // namespace s2n
