// What the status line says of a loading: the part of the whole, the time
// the rest takes at the configured pace, and the end.
#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "platform/env.h"
#include "process/loading_view.h"
#include "screen/progress.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"

namespace {

struct LoadingView : ::testing::Test {
    FakeEnv env;
    ScratchCwd cwd{"nclnk-view"};
    void SetUp() override {
        app_reset();
        ASSERT_TRUE(app_start());
    }
    void TearDown() override { app_reset(); }
};

TEST(PartsText, TheWordAgreesWithTheNumber) {
    const struct {
        int n;
        const char *text;
    } cases[] = {{1, "1 часть"},      {2, "2 части"},     {4, "4 части"},    {5, "5 частей"},
                 {8, "8 частей"},     {11, "11 частей"},  {12, "12 частей"}, {14, "14 частей"},
                 {21, "21 часть"},    {22, "22 части"},   {25, "25 частей"}, {101, "101 часть"},
                 {111, "111 частей"}, {112, "112 частей"}};
    for (const auto &c : cases)
        EXPECT_EQ(cp866::to_utf8(parts_text(c.n)), c.text) << c.n;
}

// Three parts of 1000, 2000 and 0 characters (the third missing) at 9600
// baud: each character its 10 bits and the delay, each part its five pauses
// and its 7 s of closing waits, each part after the first its signal's pause.
TEST_F(LoadingView, TheTimeLeftCountsThePartsAtTheConfiguredPace) {
    write_file("F1", std::string(1000, 'x'));
    write_file("f2", std::string(2000, 'x')); // any spelling
    const struct {
        int16_t delay, pauses;
        int64_t per_char_us, step_ms, signal_ms;
    } cases[] = {
        {0, 0, 30000 + 1041, 5000, 30000}, {5, 0, 1041, 5000, 30000}, {5, 2, 1041, 200, 1000}};
    for (const auto &c : cases) {
        inte[1] = 7, inte[3] = c.delay, inte[SET_PAUSES] = c.pauses;
        auto part = [&](int64_t chars) {
            return (chars + 4) * c.per_char_us + 5 * c.step_ms * 1000 + 7000000;
        };
        EXPECT_EQ(loading_left_us(1, 3), part(1000) + part(2000) + part(0) + 2 * c.signal_ms * 1000)
            << c.delay << " " << c.pauses;
        EXPECT_EQ(loading_left_us(3, 3), part(0));
        EXPECT_EQ(loading_left_us(4, 3), 0) << "nothing left after the last part";
    }
    inte[1] = 11, inte[3] = 5, inte[SET_PAUSES] = 2; // 115200 baud: 86 us a character
    EXPECT_EQ(loading_left_us(2, 2), (2000 + 4) * 86 + 5 * 200000 + 7000000);
}

// The part of the whole stands before the step, its time counting down as
// the loading goes; the end says how many parts went in.
TEST_F(LoadingView, TheContextAndTheEndInTheStatusLine) {
    inte[3] = 5, inte[SET_PAUSES] = 2;
    std::vector<std::string> rows;
    env.on_show = [&] {
        std::string r = screen_text(1, 21, 60);
        if (rows.empty() || rows.back() != r) rows.push_back(r);
    };
    {
        const Progress loading("");
        loading_context(8, 8); // part 8 is missing: 8 s of waits are left
        const Progress step("Шаг"_866);
        env.flush();
        delay(3000);
        env.flush();
    }
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Часть 8 из 8, ещё ~0:09: Шаг" + std::string(32, ' '));
    EXPECT_EQ(rows[1].rfind("Часть 8 из 8, ещё ~0:09: Пауза 3 с после \"Шаг\": осталось 3 с", 0),
              0u)
        << rows[1];
    EXPECT_EQ(rows.back().rfind("Часть 8 из 8, ещё ~0:06: Шаг", 0), 0u) << rows.back();
    show_loading_end(false, 8, 8);
    EXPECT_EQ(screen_text(1, 21, 30), " Загрузка завершена: 8 частей ");
    show_loading_end(true, 3, 8);
    EXPECT_EQ(screen_text(1, 21, 40), " Продолжение завершено: 3 части, всего 8");
}

} // namespace
