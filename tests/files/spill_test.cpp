// The spill: records written once and read back in order, in memory or in
// an unnamed temporary file, and a temporary file that cannot be made.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/spill.h"
#include "support/scratch.h"

namespace {

// n records of one letter each, text i of length i * step % span.
std::vector<std::string> texts_of(int n, int step, int span) {
    std::vector<std::string> texts;
    for (int i = 0; i < n; i++)
        texts.push_back(std::string(static_cast<std::size_t>(i * step % span),
                                    static_cast<char>('a' + i % 26)));
    return texts;
}

TEST(Spill, ReadsBackWhatWasWrittenInOrderAsOftenAsAsked) {
    ScratchCwd cwd("nclnk-spill");
    ScopedEnv tmp("TMPDIR", cwd.dir.string());
    // Records of every length up to past a reading piece, so that they
    // straddle the pieces and the limits.
    std::vector<std::string> texts = texts_of(3000, 37, 300);
    texts.push_back(std::string(70000, 'z'));
    for (std::size_t limit :
         {std::size_t{1} << 30, std::size_t{1} << 20, std::size_t{100}, std::size_t{1}}) {
        SCOPED_TRACE(limit);
        Spill s(limit);
        for (std::size_t i = 0; i < texts.size(); i++) {
            uint64_t n = i;
            ASSERT_TRUE(s.put(&n, sizeof n));
            ASSERT_TRUE(s.put_text(texts[i]));
        }
        // The 300 KB written stay in memory only below the limit.
        EXPECT_EQ(s.spilt(), limit < (1u << 20));
        for (int round = 0; round < 2; round++) {
            ASSERT_TRUE(s.rewind());
            for (std::size_t i = 0; i < texts.size(); i++) {
                uint64_t n = 0;
                std::string t;
                ASSERT_TRUE(s.get(&n, sizeof n));
                ASSERT_TRUE(s.get_text(t));
                ASSERT_EQ(n, i);
                ASSERT_EQ(t, texts[i]);
            }
            uint64_t n;
            EXPECT_FALSE(s.get(&n, sizeof n)); // the end
            EXPECT_FALSE(s.failed());
        }
        // The temporary file has no name another process could open.
        EXPECT_EQ(dir_entries(), std::vector<std::string>{});
    }
}

TEST(Spill, ReadsAnyBytesBackAtTheirOffsetBackwardsOrAcross) {
    ScratchCwd cwd("nclnk-spill");
    ScopedEnv tmp("TMPDIR", cwd.dir.string());
    // Records of many lengths and one longer than a reading piece, each at
    // its offset, read from the last back, then out of order.
    std::vector<std::string> texts = texts_of(2000, 53, 400);
    texts[1000] = std::string(70000, 'z');
    for (std::size_t limit : {std::size_t{1} << 30, std::size_t{100}, std::size_t{1}}) {
        SCOPED_TRACE(limit);
        Spill s(limit);
        std::vector<uint64_t> at;
        for (const std::string &t : texts) {
            at.push_back(s.size());
            ASSERT_TRUE(s.put(t.data(), t.size()));
        }
        uint64_t size = s.size();
        ASSERT_TRUE(s.rewind());
        EXPECT_EQ(s.size(), size);
        std::vector<std::size_t> order;
        for (std::size_t i = texts.size(); i-- > 0;)
            order.push_back(i);
        for (std::size_t i = 0; i < texts.size(); i++)
            order.push_back(i * 761 % texts.size());
        for (std::size_t i : order) {
            std::string t(texts[i].size(), '?');
            ASSERT_TRUE(s.read_at(at[i], t.data(), t.size())) << i;
            ASSERT_EQ(t, texts[i]) << i;
        }
        char c;
        EXPECT_FALSE(s.read_at(size, &c, 1)); // past the end
        EXPECT_TRUE(s.read_at(size, &c, 0));
        EXPECT_FALSE(s.failed());
    }
}

TEST(Spill, ATemporaryFileThatCannotBeMadeIsTold) {
    ScratchCwd cwd("nclnk-spill");
    ScopedEnv tmp("TMPDIR", (cwd.dir / "gone").string());
    Spill s(16);
    char bytes[8] = {};
    EXPECT_TRUE(s.put(bytes, sizeof bytes)); // still in memory
    EXPECT_FALSE(s.put(bytes, sizeof bytes));
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.error().err, ENOENT);
    EXPECT_EQ(s.error().what, "open");
    EXPECT_FALSE(s.put(bytes, sizeof bytes));
    EXPECT_FALSE(s.rewind());
}

} // namespace
