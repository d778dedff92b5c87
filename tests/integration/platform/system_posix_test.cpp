// The posix backend's files, system figures, code page, environment and built-in shell
// libraries, on the real system.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "integration/scoped_env.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/error_codes.h"
#include "platform/module.h"
#include "platform/posix/last_error_posix.h"
#include "platform/shell_folders.h"
#include "platform/system_info.h"
#include "platform/text_encoding.h"

namespace lmx::platform {
namespace {

using testing::ScopedEnv;


// Runs the posix backend against real files, limits and variables rather than fakes. Tests of this
// fixture get a fresh folder under /tmp before they start, build the files, links and pipes they
// need in it, and have it deleted afterwards; the plain TEST cases need no folder. Where an error
// code matters, the stored one is cleared before the call and read right after it. Environment
// changes are held by ScopedEnv objects, so they end with the test that made them.
class PosixSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/lmx-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Also runs when SetUp failed its assertion; dir is still empty then and the command names no
    // folder.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
};

TEST_F(PosixSystemTest, OpensAndReadsFilesButNoFolders) {
    const std::string file = dir + "/data";
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the next line opens it.
    std::ofstream(file) << "abc\r\n";
    OpenFile opened = openFileForReading(file.c_str());
    ASSERT_TRUE(opened);
    char buffer[16];
    // All five bytes arrive, "\r\n" included: line ends are not translated, and a buffer larger
    // than the file gives a short count, not an error.
    EXPECT_EQ(readFile(opened.get(), buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "abc\r\n");
    EXPECT_EQ(readFile(opened.get(), buffer, sizeof buffer), 0);

    // POSIX open() accepts a folder for reading, so the refusal has to come from the backend's own
    // check.
    EXPECT_FALSE(openFileForReading(dir.c_str()));
    EXPECT_FALSE(openFileForReading((dir + "/missing").c_str()));
    EXPECT_FALSE(openFileForReading(""));
}

// As Win32 answers: a missing file is 2, a missing folder on the way to it 3, whichever call
// of the backend meets it.
TEST_F(PosixSystemTest, MissingFileAndMissingFolderGiveTheirOwnErrors) {
    struct Case {
        const char* name;
        std::string path;
        uint32_t error;
    };
    const Case kCases[] = {
        {"file", dir + "/missing", kErrorFileNotFound},
        {"folder", dir + "/missing/file", kErrorPathNotFound},
        {"a file taken for a folder", dir + "/data/file", kErrorPathNotFound},
    };
    // Must exist before the loop: the third path then runs through a regular file (ENOTDIR).
    // Without it, that path would only lack a folder, like the second.
    std::ofstream(dir + "/data") << "x";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        posix::setLastError(0);
        EXPECT_FALSE(openFileForReading(c.path.c_str()));
        EXPECT_EQ(lastError(), c.error);
        char buffer[256];
        // Cleared again, so that the code left by the failed opening cannot pass for the one of
        // shortPathName.
        posix::setLastError(0);
        EXPECT_EQ(shortPathName(c.path.c_str(), buffer, sizeof buffer), 0u);
        EXPECT_EQ(lastError(), c.error);
    }
    // ENOENT alone does not say what is missing. Without a path, or with a name that has no folder
    // part, it counts as the file; only a path whose folder is absent gives the other error.
    EXPECT_EQ(posix::errorFromErrno(ENOENT), kErrorFileNotFound);
    EXPECT_EQ(posix::errorFromErrno(ENOENT, "bare-name"), kErrorFileNotFound);
    EXPECT_EQ(posix::errorFromErrno(ENOENT, "/no-such-folder-of-lmx/x"), kErrorPathNotFound);
    // The third argument is the answer for an errno without a mapping of its own: ENOSPC has one
    // and ignores the 29, EBADF falls back to it.
    EXPECT_EQ(posix::errorFromErrno(ENOSPC, nullptr, 29), kErrorDiskFull);
    EXPECT_EQ(posix::errorFromErrno(EBADF, nullptr, 29), 29u);
}

// A pipe without a writer would block the opening for good, and an endless device the reading:
// neither is opened. A link to a regular file is one.
TEST_F(PosixSystemTest, OpensRegularFilesOnlyAndNeverWaits) {
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(dir + "/data") << "x";
    ASSERT_EQ(symlink((dir + "/data").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink(pipe.c_str(), (dir + "/link-to-pipe").c_str()), 0);
    for (const std::string& other : {pipe, dir + "/link-to-pipe", std::string("/dev/zero"), std::string("/dev/null")}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(openFileForReading(other.c_str()));
        EXPECT_FALSE(isRegularFile(other.c_str()));
        // Existence is the wider question: pipes and devices exist although they are not regular
        // files.
        EXPECT_TRUE(fileExists(other.c_str()));
    }
    EXPECT_TRUE(openFileForReading((dir + "/link").c_str()));
    EXPECT_TRUE(isRegularFile((dir + "/link").c_str()));
    EXPECT_FALSE(isRegularFile(dir.c_str()));
    EXPECT_FALSE(isRegularFile((dir + "/missing").c_str()));
}

TEST_F(PosixSystemTest, FindFirstMatchesFilesFoldersAndLinksByTheirOwnName) {
    std::ofstream(dir + "/file") << "x";
    // The target is absent, so a lookup that followed the link would find nothing; the match must
    // be on the link itself.
    ASSERT_EQ(symlink("/nonexistent/target", (dir + "/dangling").c_str()), 0);
    EXPECT_TRUE(findFirstFileMatches(dir.c_str()));
    EXPECT_TRUE(findFirstFileMatches((dir + "/file").c_str()));
    EXPECT_TRUE(findFirstFileMatches((dir + "/dangling").c_str()));
    EXPECT_FALSE(findFirstFileMatches((dir + "/missing").c_str()));
    // No wildcards: a pattern is only a name.
    EXPECT_FALSE(findFirstFileMatches((dir + "/*").c_str()));
}

TEST(PosixSystem, MemoryFiguresAreCappedAt32BitsAndTheSystemIsNoWindows) {
    MemoryStatus status = memoryStatus();
    EXPECT_GT(status.totalPhysical, 0u);
    // A 64-bit process without an address-space limit has more than 32 bits can say.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    // The figure must stop at the largest 32-bit value instead of wrapping. Under a limit it
    // depends on the machine, so nothing is checked then.
    if (limit.rlim_cur == RLIM_INFINITY) EXPECT_EQ(status.availableVirtual, 0xFFFFFFFFu);
    OsVersion version{};
    ASSERT_TRUE(osVersion(version));
    EXPECT_EQ(version.platformId, kPlatformOther);
    EXPECT_GT(version.majorVersion, 0u);
}

TEST(PosixSystem, SystemCodePageIsUtf8) {
    // The pair D83D DE00 joins to U+1F600 and becomes four bytes; D800 is followed by no second
    // half and becomes a single "?", leaving the z after it intact.
    const char16_t text[] = {u'a', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0xD800, u'z'};
    EXPECT_EQ(toSystemCodePage(text, 7), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80?z");
    EXPECT_EQ(toSystemCodePage(text, 0), "");
}

// Only the shortest form of a character counts, and no surrogate: the others would let a text
// that passed a check for "/" or ".." carry one after all.
TEST(PosixSystem, SystemCodePageReadsOnlyValidUtf8) {
    struct Case {
        const char* name;
        const char* text;
        std::u16string expected;
    };
    // Each byte of a bad sequence gives its own "?": C0 AF, which would decode to 2F, the slash,
    // yields two, and F4 90 80 80, which would be 110000, yields four. The literal before "b" is
    // split because the hex escape would otherwise take in the b.
    const Case kCases[] = {
        {"ascii_and_two_bytes", "a\xC3\xA9z", u"a\u00E9z"},
        {"shortest_of_each_length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", u"\u0080\u0800\U00010000"},
        {"around_the_surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},
        {"last_character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"overlong_slash", "\xC0\xAF", u"??"},
        {"overlong_in_two_bytes", "a\xC1\xBF" "b", u"a??b"},
        {"overlong_in_three_bytes", "\xE0\x80\xAF", u"???"},
        {"overlong_in_four_bytes", "\xF0\x80\x80\xAF", u"????"},
        {"high_surrogate", "\xED\xA0\x80", u"???"},
        {"low_surrogate", "x\xED\xBF\xBF", u"x???"},
        {"beyond_the_last_character", "\xF4\x90\x80\x80", u"????"},
        {"cut_short", "\xE2\x82", u"??"},
        {"lone_continuation", "\x80", u"?"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromSystemCodePage(c.text), c.expected);
    }
    EXPECT_EQ(fromSystemCodePage(nullptr), u"");
}

TEST(PosixSystem, UserProfileIsHomeWhenUnset) {
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv profile("USERPROFILE", nullptr);
    char buffer[260];
    // The count leaves out the terminator. Both values in this test are 13 characters long, so the
    // string comparisons are what tell them apart.
    EXPECT_EQ(getEnvironmentVariable("USERPROFILE", buffer, sizeof buffer), 13u);
    EXPECT_STREQ(buffer, "/home/someone");
    // Destroyed before profile, so the variable is first unset again and then gets back the value
    // it had before the test.
    ScopedEnv own("USERPROFILE", "/profiles/own");
    EXPECT_EQ(getEnvironmentVariable("USERPROFILE", buffer, sizeof buffer), 13u);
    EXPECT_STREQ(buffer, "/profiles/own");
}

TEST_F(PosixSystemTest, ShellLibrariesAnswerWithTheXdgFolders) {
    ScopedEnv home("HOME", dir.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // One variable unset and one set covers both routes: the default below HOME and the folder
    // named outright.
    ScopedEnv data("XDG_DATA_HOME", (dir + "/data").c_str());

    ModuleHandle shfolder = loadLibrary("SHFOLDER.DLL");
    ASSERT_NE(shfolder, nullptr);
    auto getFolderPath = findExport<SHGetFolderPathAFunction>(shfolder, "SHGetFolderPathA");
    ASSERT_NE(getFolderPath, nullptr);
    char folder[260];
    EXPECT_EQ(getFolderPath(nullptr, kCsidlAppData, nullptr, 0, folder), S_OK);
    EXPECT_EQ(std::string(folder), dir + "/.config");
    EXPECT_TRUE(FAILED(getFolderPath(nullptr, 5, nullptr, 0, folder)));
    // This export belongs to shell32 alone; the same lookup succeeds there further down.
    EXPECT_EQ(findExportAddress(shfolder, "SHGetSpecialFolderPathA"), nullptr);
    freeLibrary(shfolder);

    ModuleHandle shell32 = loadLibrary("shell32.dll");
    ASSERT_NE(shell32, nullptr);
    auto getSpecial = findExport<SHGetSpecialFolderPathAFunction>(shell32, "SHGetSpecialFolderPathA");
    ASSERT_NE(getSpecial, nullptr);
    // Answers nonzero for success, unlike the HRESULT calls around it, where success is S_OK,
    // zero. The final 1 asks for the folder to be created.
    EXPECT_NE(getSpecial(nullptr, folder, kCsidlAppData, 1), 0);
    struct stat created;
    EXPECT_EQ(stat((dir + "/.config").c_str(), &created), 0) << "the folder is made when asked";

    auto getKnown = findExport<SHGetFolderPathExFunction>(shell32, "SHGetFolderPathEx");
    ASSERT_NE(getKnown, nullptr);
    char16_t wide[260];
    // Fatal on failure, because the loop below runs until it meets the terminator this call
    // writes.
    ASSERT_EQ(getKnown(kFolderIdLocalAppDataLow, 0, nullptr, wide, 260), S_OK);
    size_t length = 0;
    while (wide[length] != u'\0') ++length;
    EXPECT_EQ(toSystemCodePage(wide, length), dir + "/data");
    // Three characters cannot hold the path, so the call must fail rather than cut it.
    EXPECT_TRUE(FAILED(getKnown(kFolderIdLocalAppDataLow, 0, nullptr, wide, 3)));
    freeLibrary(shell32);
}

}  // namespace
}  // namespace lmx::platform
