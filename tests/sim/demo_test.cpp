// The demo mode's child emulator: started with its storage, answering over
// its pseudo-terminal, and never left behind.
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "cli/demo.h"
#include "sim_fixture.h"
#include "support/failure.h"

using namespace simtest;

namespace {

// NCLNK_BINARY_DIR wins when set. Otherwise the folder is taken from the running test's own path,
// two levels up: /b/tests/test_sim gives /b. If the link can't be read the result is empty, and
// SetUp then stops at its access check.
std::string binary_dir() {
    if (const char *d = getenv("NCLNK_BINARY_DIR")) return d;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no closing zero, so the string takes its length from n; -1 becomes an empty
    // string.
    std::string p(self, n > 0 ? static_cast<size_t>(n) : 0);
    return std::filesystem::path(p).parent_path().parent_path().string(); // tests/..
}

// A process that is gone: no such pid, or only its zombie waiting for init.
bool gone(pid_t pid) {
    // Signal 0 delivers nothing and just asks whether the pid exists. A zombie still answers it,
    // hence the look at /proc below.
    if (kill(pid, 0) != 0) return true;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The stat line reads like "12 (nclnk-sim) Z ...". The program name may itself hold a ")", so
    // the search runs from the end; the state letter stands two characters after it.
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Looks every 20 ms and once more after the last sleep, so a process that ends during that sleep
// still counts, and ms = 0 still gets one look.
bool gone_within(pid_t pid, int ms) {
    for (int t = 0; t < ms; t += 20) {
        if (gone(pid)) return true;
        usleep(20000);
    }
    return gone(pid);
}

// Runs each test in a fresh working folder with nclnk-sim of this build on PATH.
struct SimDemo : ::testing::Test {
    ScratchDir tmp{"nclnk-sim"};
    // The build's folder goes first, ahead of any nclnk-sim installed elsewhere on PATH.
    ScopedEnv path{"PATH", binary_dir() + ":" + (getenv("PATH") ? getenv("PATH") : "")};
    std::string old_cwd;
    void SetUp() override {
        old_cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(tmp.path);
        ASSERT_EQ(access((binary_dir() + "/nclnk-sim").c_str(), X_OK), 0)
            << "nclnk-sim is not built in " << binary_dir();
    }
    // Runs after a failed assertion too, so a test cut short leaves no emulator behind. The
    // working folder is put back before tmp is destroyed.
    void TearDown() override {
        demo_stop();
        std::filesystem::current_path(old_cwd);
    }
};

// Reads until want has come, or nothing more for ms.
std::string read_until(int fd, const std::string &want, int ms) {
    std::string r;
    struct pollfd p = {fd, POLLIN, 0};
    // The limit is for each wait, not for the whole read: bytes that trickle in keep it going. The
    // caller gets whatever came, with or without want.
    while (r.find(want) == std::string::npos && poll(&p, 1, ms) > 0) {
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        r.append(buf, static_cast<size_t>(n));
    }
    return r;
}

} // namespace

TEST_F(SimDemo, StartsAnEmulatorThatListsTheSamplesAndStopsIt) {
    Result<std::string> started = demo_start();
    ASSERT_TRUE(succeeded(started));
    std::string path = *started;
    pid_t pid = demo_pid();
    ASSERT_GT(pid, 0);
    for (const char *d : {"MP0", "MP1", "MP2", "MP3"})
        EXPECT_TRUE(std::filesystem::is_directory(tmp.path / "cnc-demo" / d)) << d;
    EXPECT_FALSE(std::filesystem::is_empty(tmp.path / "cnc-demo" / "MP0"));

    // A second start while the child lives hands back the same terminal and the same pid.
    Result<std::string> again = demo_start();
    ASSERT_TRUE(succeeded(again));
    EXPECT_EQ(*again, path);
    EXPECT_EQ(demo_pid(), pid);

    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;
    struct termios t;
    tcgetattr(fd, &t);
    // Raw mode keeps the terminal from echoing, holding back lines or changing CR and LF, so the
    // reply can be compared byte for byte.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ASSERT_EQ(write(fd, "DIR,/MP0,/TY1\r\n", 15), 15);
    std::string got = read_until(fd, "KONTUR", 3000);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.substr(0, 3), ACK + DC2 + "%");
    EXPECT_NE(got.find("KONTUR"), std::string::npos) << hexs(got);
    close(fd);

    demo_stop();
    EXPECT_EQ(demo_pid(), 0);
    // gone also accepts a zombie, so it is the waitpid below that shows the child was collected.
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1); // reaped already
    demo_stop();                                   // a second call does nothing
}

TEST_F(SimDemo, KeepsTheFilesOfAnEarlierRun) {
    std::filesystem::create_directories(tmp.path / "cnc-demo" / "MP0");
    write_file(tmp.path / "cnc-demo" / "MP0" / "MINE", "N1\n");
    ASSERT_TRUE(succeeded(demo_start()));
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(tmp.path / "cnc-demo" / "MP0"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"MINE"});
}

TEST_F(SimDemo, NoEmulatorGivesAReasonAndNoChild) {
    setenv("PATH", "/nonexistent", 1);
    // Our own folder holds no nclnk-sim either: test_sim lives in tests/.
    Error err = failure(demo_start());
    EXPECT_NE(err.text().find("nclnk-sim"), std::string::npos) << err.text();
    EXPECT_EQ(demo_pid(), 0);
}

TEST_F(SimDemo, EmulatorEndsWhenItsParentIsKilled) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        // A failed start is reported as pid 0, which the parent's check turns into a failure
        // instead of a wait.
        pid_t sim = demo_start() ? demo_pid() : 0;
        ssize_t w = write(p[1], &sim, sizeof sim);
        (void)w;
        for (;;)
            pause();
    }
    close(p[1]);
    pid_t sim = 0;
    struct pollfd pf = {p[0], POLLIN, 0};
    ASSERT_EQ(poll(&pf, 1, 5000), 1);
    ASSERT_EQ(read(p[0], &sim, sizeof sim), static_cast<ssize_t>(sizeof sim));
    close(p[0]);
    ASSERT_GT(sim, 0);
    EXPECT_FALSE(gone(sim));
    // SIGKILL leaves the helper no chance to call demo_stop, so the emulator has to end without
    // its help.
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    EXPECT_TRUE(gone_within(sim, 5000));
}

TEST_F(SimDemo, EmulatorWatchesItsParent) {
    // Without the kernel's help (no prctl): --parent alone ends it.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string sim_bin = binary_dir() + "/nclnk-sim";
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        // Taken before the second fork: in the child getpid would name the emulator itself.
        std::string me = std::to_string(getpid());
        pid_t c = fork();
        if (c == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            execl(sim_bin.c_str(), sim_bin.c_str(), "--pty", "--storage", "cnc", "--parent",
                  me.c_str(), static_cast<char *>(nullptr));
            // Reached if execl fails; _exit keeps the copied test process from running on.
            _exit(127);
        }
        ssize_t w = write(p[1], &c, sizeof c);
        (void)w;
        usleep(300000); // let it start
        _exit(0);
    }
    close(p[1]);
    pid_t sim = 0;
    ASSERT_EQ(read(p[0], &sim, sizeof sim), static_cast<ssize_t>(sizeof sim));
    close(p[0]);
    // Returns once the helper has ended, so the five seconds below count from the parent's death.
    waitpid(helper, nullptr, 0);
    ASSERT_GT(sim, 0);
    EXPECT_TRUE(gone_within(sim, 5000));
}
