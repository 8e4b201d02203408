// keva's progress bar on a terminal of chosen width, timed by a clock the
// test moves: what it draws does not depend on the machine's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/keva/core/progress.h"

namespace keva {
namespace {

using std::chrono::milliseconds;

struct FakeTerminal {
    std::vector<std::string> writes;
    std::chrono::steady_clock::time_point now{};
    int columns = 80;

    ProgressTerminal Terminal() {
        return {[this](const std::string& text) { writes.push_back(text); },
                [this] { return columns; }, [this] { return now; }};
    }
    // What the last write left on the line, without the carriage returns.
    std::string Line() const {
        std::string line = writes.empty() ? "" : writes.back();
        std::erase(line, '\r');
        return line;
    }
};

TEST(ProgressBar, TheRateAppearsOnceTimeHasPassedAndCountsBytesPerSecond) {
    struct Case {
        milliseconds elapsed;
        int64_t done;
        const char* rate;  // nullptr: no rate yet
    };
    for (const Case& c : std::vector<Case>{{milliseconds(0), 500000, nullptr},
                                           {milliseconds(200), 500000, nullptr},
                                           {milliseconds(500), 250000, "500 kB/s"},
                                           {milliseconds(2000), 5000000, "2.5 MB/s"}}) {
        FakeTerminal fake;
        ProgressBar bar(false, "packing", fake.Terminal());
        bar.SetTotal(10000000);
        fake.now += c.elapsed;
        bar.Update(c.done);
        const std::string line = fake.Line();
        SCOPED_TRACE(line);
        EXPECT_TRUE(line.starts_with("packing ["));
        if (c.rate == nullptr) {
            EXPECT_EQ(line.find("B/s"), std::string::npos);
        } else {
            EXPECT_NE(line.find(c.rate), std::string::npos);
        }
    }
}

TEST(ProgressBar, DrawsOnEachWholePercentFitsTheWidthAndClearsItsLine) {
    for (const int columns : {8, 30, 50, 120}) {
        FakeTerminal fake;
        fake.columns = columns;
        {
            ProgressBar bar(false, "testing", fake.Terminal());
            bar.SetTotal(1000);
            bar.SetItem("folder/a-rather-long-file-name-for-the-bar.txt");
            for (int64_t done = 0; done <= 1000; done += 5) {
                fake.now += milliseconds(10);
                bar.Update(done);
            }
            // Every whole percent once, the first draw included.
            EXPECT_EQ(fake.writes.size(), 101u);
            for (const std::string& write : fake.writes) {
                EXPECT_LT(write.size() - 1, static_cast<size_t>(columns)) << write;
            }
            EXPECT_NE(fake.Line().find("100%"), std::string::npos) << fake.Line();
            if (columns >= 120) {
                EXPECT_NE(fake.Line().find("bar.txt"), std::string::npos);
            }
        }
        // Gone with the bar: blanks over its last line.
        EXPECT_EQ(fake.Line().find_first_not_of(' '), std::string::npos) << fake.Line();
    }
}

TEST(ProgressBar, QuietDrawsNothing) {
    FakeTerminal fake;
    {
        ProgressBar bar(true, "packing", fake.Terminal());
        bar.SetTotal(10);
        bar.Update(5);
    }
    EXPECT_TRUE(fake.writes.empty());
}

}  // namespace
}  // namespace keva
