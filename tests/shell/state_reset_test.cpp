// Putting a run's state back as a run starts it: each module's own reset,
// all run by app_state_reset, whatever a procedure left behind.
#include <gtest/gtest.h>

#include "link/line.h"
#include "platform/state.h"
#include "port/uart.h"
#include "process/process.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "window/twindowl.h"

namespace {

TEST(StateReset, EveryModuleStartsAgainAsARunDoes) {
    FakeEnv env;
    ScratchCwd cwd{"nclnk-reset"};
    app_state_reset();
    ASSERT_TRUE(app_start());
    ScriptLine line;
    app_com1(&line);
    inte[0] = 1, inte[1] = 2, inte[2] = 3;
    na = 2;
    scrd = 1;
    razch = 2000;
    window_fail_after(5);
    ASSERT_NE(listtail, nullptr);
    ASSERT_NE(uart_active(), nullptr);

    app_state_reset();
    EXPECT_EQ(listtail, nullptr);
    EXPECT_EQ(listhead, nullptr);
    EXPECT_EQ(mosn, nullptr);
    EXPECT_EQ(proc, nullptr);
    EXPECT_EQ(uart_active(), nullptr);
    EXPECT_EQ(uart_line_at(0x3F8), nullptr);
    EXPECT_EQ((std::vector<int>{inte[0], inte[1], inte[2]}), (std::vector<int>{0, 7, 5}));
    EXPECT_EQ(na, 0);
    EXPECT_EQ(scrd, 0);
    EXPECT_EQ(razch, 0);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(nport, 0);
    WINDOW *w = establish_window(0, 0, 3, 3); // the failure simulation is off again
    EXPECT_NE(w, nullptr);
    app_state_reset();
}

} // namespace
