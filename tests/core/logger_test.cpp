/*
 * Runs the file logger against real files: the format of a line, appending, the permissions of a
 * new file, and the refusal of links, folders and FIFOs at the log's path. Logger and the clock
 * override are reached through static or free functions, so what one test leaves behind would
 * reach the next. The LoggerTest fixture therefore gives each test its own folder and resets both
 * afterwards. The code needs POSIX calls, and the last test also reads Linux's /proc to see how
 * the log was opened.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using core::Logger;

namespace {

// Reads the bytes unchanged; a file that cannot be opened comes back as an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run at the same time out of
        // each other's folders.
        m_dir = fs::temp_directory_path() / ("varnaby_logger_test_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that crashed may have left a folder under the same process id. The log
        // file itself is not created here, since each test decides what stands at its path.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_log = m_dir / "varnaby.log";
    }
    // Runs even when an ASSERT ended the test early. The log is closed before its folder is
    // deleted.
    void TearDown() override {
        Logger::close();
        core::set_now_override({});
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    fs::path m_log;
};

} // namespace

TEST(LoggerFormat, LinesCarryMillisecondsAndLevelNames) {
    struct Case {
        core::LocalDateTime when;
        Logger::Level level;
        std::string message;
        std::string expected;
    };
    // The time is given as year, month, day, hour, minute, second, millisecond. Milliseconds are
    // padded to three digits, so 45 prints as "045", and a message that itself contains " - " is
    // kept as it is.
    const std::vector<Case> cases = {
        {{2024, 3, 5, 9, 7, 3, 45},
         Logger::Level::Debug,
         "Status: Ready",
         "2024-03-05 09:07:03,045 - DEBUG - Status: Ready"},
        {{2025, 12, 31, 23, 59, 59, 999},
         Logger::Level::Info,
         "Displaying initial setup warning",
         "2025-12-31 23:59:59,999 - INFO - Displaying initial setup warning"},
        {{2026, 1, 1, 0, 0, 0, 0}, Logger::Level::Error, "a - b", "2026-01-01 00:00:00,000 - ERROR - a - b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Logger::format_line(c.when, c.level, c.message), c.expected);
    }
}

TEST_F(LoggerTest, AppendsOneLinePerMessageAfterExistingContent) {
    { std::ofstream(m_log) << "earlier run\n"; }
    ::chmod(m_log.c_str(), 0600);
    // A fixed clock makes the full text of both lines predictable, down to the "007" milliseconds.
    core::set_now_override([] { return core::LocalDateTime{2024, 7, 1, 14, 5, 9, 7}; });
    ASSERT_TRUE(Logger::open(m_log.string()));
    Logger::debug("User info incomplete: no current user or missing required fields");
    Logger::error("Error loading user: boom");
    Logger::close();
    Logger::info("dropped after close");

    std::istringstream lines(read_all(m_log));
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
        all.push_back(line);
    }
    // The earlier line plus two messages make three, which also proves that the message after
    // close was dropped. ASSERT stops the test here because the lines below index into the list.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], "earlier run");
    const std::regex format(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - (DEBUG|INFO|ERROR) - .+$)");
    EXPECT_TRUE(std::regex_match(all[1], format)) << all[1];
    EXPECT_EQ(all[1], "2024-07-01 14:05:09,007 - DEBUG - User info incomplete: no current user or missing "
                      "required fields");
    EXPECT_EQ(all[2], "2024-07-01 14:05:09,007 - ERROR - Error loading user: boom");
}

TEST_F(LoggerTest, NewFileIsPrivateToItsOwner) {
    ASSERT_TRUE(Logger::open(m_log.string()));
    struct stat st {};
    ASSERT_EQ(::stat(m_log.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(LoggerTest, RefusesPlantedSymlinkAndNonRegularFiles) {
    const fs::path target = m_dir / "victim";
    { std::ofstream(target) << "precious\n"; }
    fs::create_symlink(target, m_log);
    // The refusal is reported on stdout, so it is captured to check that it names the log's path.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Logger::open(m_log.string()));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Logger::is_open());
    Logger::error("must go nowhere");
    EXPECT_EQ(read_all(target), "precious\n");
    EXPECT_NE(console.find(m_log.string()), std::string::npos) << console;

    // A dangling link must not create its target either.
    const fs::path dangling = m_dir / "dangling.log";
    fs::create_symlink(m_dir / "created-through-link", dangling);
    EXPECT_FALSE(Logger::open(dangling.string()));
    EXPECT_FALSE(fs::exists(m_dir / "created-through-link"));

    const fs::path folder = m_dir / "folder.log";
    fs::create_directory(folder);
    EXPECT_FALSE(Logger::open(folder.string()));

    // A failed open also drops a log that was open before, rather than writing to the old file.
    ASSERT_TRUE(Logger::open((m_dir / "good.log").string()));
    // m_log is still the symlink from above, so this open has to fail while another log is open.
    EXPECT_FALSE(Logger::open(m_log.string()));
    EXPECT_FALSE(Logger::is_open());
}

namespace {

// The status flags of this process's descriptor open on `path`, from /proc; -1 when none is open on it.
long open_flags_of(const fs::path& path) {
    // Each entry is a link from a descriptor number to its open file. The path must be absolute
    // and free of links to match the kernel's spelling, and the error code lets an unreadable
    // entry be skipped without an exception.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) != path) {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                // The kernel prints the flags in octal: "02001" read in base 8 is 1025, where base
                // 10 would give 2001 and wrong bits.
                return std::stol(octal, nullptr, 8);
            }
        }
    }
    return -1;
}

} // namespace

// A FIFO planted at the log's place must not stop the program before its banner: the open gives up at
// once with the usual console line, and a real log file is written through a blocking descriptor.
TEST_F(LoggerTest, PlantedFifoIsRefusedWithoutWaitingForAReader) {
    ASSERT_EQ(::mkfifo(m_log.c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    // The open runs on another thread so that a blocked one makes the test fail after five seconds
    // instead of hanging it.
    auto opened = std::async(std::launch::async, [this] { return Logger::open(m_log.string()); });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release the blocked open so that the test ends and reports.
        const int reader = ::open(m_log.c_str(), O_RDONLY | O_NONBLOCK);
        opened.wait();
        ::close(reader);
        testing::internal::GetCapturedStdout();
        FAIL() << "opening the log waited for a reader of the FIFO";
    }
    EXPECT_FALSE(opened.get());
    const std::string console = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the start, so this fixes the beginning of the message
    // and leaves the reason after it free.
    EXPECT_EQ(console.rfind("Log file " + m_log.string() + " not used: ", 0), 0u) << console;
    EXPECT_FALSE(Logger::is_open());

    // With a reader present the open would succeed; the file type check refuses it.
    const int reader = ::open(m_log.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Logger::open(m_log.string()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Log file " + m_log.string() + " not used: not a regular file\n");
    ::close(reader);

    const fs::path good = m_dir / "good.log";
    ASSERT_TRUE(Logger::open(good.string()));
    const long flags = open_flags_of(good);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "the log's descriptor was left non-blocking";
    // With O_APPEND each write goes to the current end of the file, even if something else has
    // added to it.
    EXPECT_NE(flags & O_APPEND, 0);
}
