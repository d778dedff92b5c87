/*
 * Checks how the library picks the user's profile and application data folders and how it builds
 * the path of the deployment properties file from them. Fake shell functions are installed as
 * exports of fake libraries; they answer as the shared shell record tells them and note their
 * arguments there for the tests to compare. SetUp puts that record, the cached system version and
 * the output buffer back to a known start, so a test that walks several systems has to repeat the
 * reset for each one. Version, environment and libraries are set up before the call under test.
 */
#include "config/user_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/shell_folders.h"
#include "platform/system_info.h"
#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

constexpr uint32_t kPlatformWin9x = 1;  // GetVersionExA's VER_PLATFORM_WIN32_WINDOWS

// Each root is absolute on the build it is compiled for. A folder that the library takes for
// relative counts as unset, and the test would end up on a fallback instead.
std::string userRoot() { return platform::kPathSeparator == '\\' ? "C:\\Users\\ann" : "/home/ann"; }
std::string profileFolder() { return userRoot(); }
std::string windowsFolder() { return platform::kPathSeparator == '\\' ? "C:\\WinNT" : "/etc/winnt"; }
// The application data folders differ on purpose, so the text in the buffer tells which function
// answered: LocalLow stands for SHGetFolderPathEx, Roaming for SHGetFolderPathA and "Application
// Data" for SHGetSpecialFolderPathA.
std::string localLowFolder() { return path({userRoot(), "AppData", "LocalLow"}); }
std::string roamingFolder() { return path({userRoot(), "AppData", "Roaming"}); }
std::string specialFolder() { return path({userRoot(), "Application Data"}); }

// An absolute folder of the given length, the rest filled with the character.
std::string absoluteFolder(size_t length, char filler) {
    // The length counts the root but not the NUL: 259 gives "C:\" and 256 fillers on Windows, "/"
    // and 258 fillers elsewhere. It must not be smaller than the root, or the unsigned subtraction
    // wraps round.
    const std::string root = platform::kPathSeparator == '\\' ? "C:\\" : "/";
    return root + std::string(length - root.size(), filler);
}

// Folders that hang on the host's current folder or drive, on this build.
std::vector<std::string> relativeFolders() {
    // "\Users\ann" names no drive, and "C:Users" and "C:" depend on the current folder of drive C.
    // The last entry is three backslashes and an x, so no server name follows the first two.
    if (platform::kPathSeparator == '\\') return {"profile", ".\\profile", "\\Users\\ann", "C:Users", "C:", "\\\\\\x"};
    // The tilde is expanded by command shells, not by the file functions, and the leading space
    // keeps the last entry from starting with a slash.
    return {"profile", "./profile", "~/profile", " /home/ann"};
}

// Begins with a separator, so it can be appended to a folder that has none at its end. With
// one-character separators it is 45 characters long, which the length limits further down build
// on.
std::string propertiesSuffix() {
    return platform::kPathSeparator + path({"Orvane", "Java", "Deployment", "deployment.properties"});
}
std::string propertiesPathIn(const std::string& folder) { return folder + propertiesSuffix(); }

std::u16string widen(const std::string& text) {
    std::u16string wide;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xEB
    // becomes 0x00EB, where a signed char would give 0xFFEB.
    for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

// What a shell function does when called, and what it was called with.
enum class Call { kMissing, kSucceeds, kSucceedsFalse, kFails };

// The results and knownPath are orders that a test gives to the fakes; the counters and the other
// fields are what the fakes saw. A result is read at the time of the call, so it can be changed
// after the library is installed.
struct ShellCalls {
    // SHGetFolderPathEx of shell32.dll
    HRESULT knownResult = S_OK;
    // May be longer than the caller's buffer; the fake then cuts it without a terminator.
    std::u16string knownPath;
    int knownCalls = 0;
    GUID knownId{};
    // Starts at 99 because the right argument is 0: a flag value that the fake did not store would
    // otherwise look correct.
    uint32_t knownFlags = 99;
    void* knownToken = nullptr;
    uint32_t knownCapacity = 0;
    // SHGetFolderPathA of shfolder.dll
    HRESULT folderResult = S_OK;
    int folderCalls = 0;
    void* folderWindow = nullptr;
    int folderClass = 0;
    void* folderToken = nullptr;
    uint32_t folderFlags = 99;
    // SHGetSpecialFolderPathA of shell32.dll
    int specialResult = 1;
    int specialCalls = 0;
    void* specialWindow = nullptr;
    int specialClass = 0;
    int specialCreate = 0;
};

// Global because the fakes are plain functions with a fixed signature, reached through a looked-up
// address, and have no other way to find the test's data.
ShellCalls shell;

// A pointer that only has to differ from null. The window and token fields start with it, so a
// null found there later must have come from the caller.
void* const kNotNull = &shell;

// Stands in for the wide-character function, which unlike the other two is told the capacity of
// the buffer, counted in char16_t units.
HRESULT LMX_STDCALL fakeGetFolderPathEx(const GUID& folderId, uint32_t flags, void* token, char16_t* path,
                                        uint32_t capacity) {
    ++shell.knownCalls;
    shell.knownId = folderId;
    shell.knownFlags = flags;
    shell.knownToken = token;
    shell.knownCapacity = capacity;
    // Like the shell, never past the capacity, even when the terminator does not fit.
    if (SUCCEEDED(shell.knownResult)) {
        // With a capacity of 260, a path of 259 characters is copied with its NUL (260 units),
        // while one of 260 characters needs 261 units and loses the NUL. The call reports success
        // in both cases, so the caller has to notice it.
        size_t count = std::min<size_t>(shell.knownPath.size() + 1, capacity);
        std::memcpy(path, shell.knownPath.c_str(), count * sizeof(char16_t));
    }
    return shell.knownResult;
}

HRESULT LMX_STDCALL fakeGetFolderPathA(void* window, int folder, void* token, uint32_t flags, char* path) {
    ++shell.folderCalls;
    shell.folderWindow = window;
    shell.folderClass = folder;
    shell.folderToken = token;
    shell.folderFlags = flags;
    // S_FALSE passes SUCCEEDED as well, so the path is written for it too. No capacity is passed;
    // the caller's buffer has to be large enough.
    if (SUCCEEDED(shell.folderResult)) std::strcpy(path, roamingFolder().c_str());
    return shell.folderResult;
}

// Reports the opposite way round from the HRESULT functions: zero is failure here, while S_OK,
// which is zero, is success there.
int LMX_STDCALL fakeGetSpecialFolderPathA(void* window, char* path, int folder, int create) {
    ++shell.specialCalls;
    shell.specialWindow = window;
    shell.specialClass = folder;
    shell.specialCreate = create;
    if (shell.specialResult != 0) std::strcpy(path, specialFolder().c_str());
    return shell.specialResult;
}

// Not meant for kMissing, which would come out as S_OK; the installers leave the export out in
// that case and do not ask for a result.
HRESULT resultOf(Call call) {
    if (call == Call::kSucceedsFalse) return S_FALSE;
    return call == Call::kFails ? E_FAIL : S_OK;
}

class UserFoldersTest : public PlatformTest {
protected:
    // Also called directly inside loops, to give each row a fresh start.
    void SetUp() override {
        PlatformTest::SetUp();
        // The first version answer holds for the whole process, so without this reset a test would
        // run with the system of an earlier one.
        config::resetVersionCacheForTesting();
        shell = ShellCalls();
        // Comes after the record is replaced, which would set these pointers back to null and make
        // the later null checks meaningless.
        shell.folderWindow = shell.folderToken = shell.knownToken = shell.specialWindow = kNotNull;
        shell.knownPath = widen(localLowFolder());
        fake::setWindowsDirectory(windowsFolder());
        // A marker that shows whether a function wrote to the buffer: some failures leave it
        // alone, others empty it.
        std::strcpy(buffer, "untouched");
    }

    // shfolder.dll, when it is there, with or without its folder function.
    void installShFolder(Call getFolderPath) {
        std::map<std::string, void*> exports;
        if (getFolderPath != Call::kMissing) {
            exports["SHGetFolderPathA"] = reinterpret_cast<void*>(&fakeGetFolderPathA);
            shell.folderResult = resultOf(getFolderPath);
        }
        fake::addModule(platform::kShFolderLibrary, exports);
    }

    void installShell32(Call getSpecialFolderPath, Call getKnownFolderPath) {
        std::map<std::string, void*> exports;
        if (getSpecialFolderPath != Call::kMissing) {
            exports["SHGetSpecialFolderPathA"] = reinterpret_cast<void*>(&fakeGetSpecialFolderPathA);
            // The special folder function has no S_FALSE, so every value but kFails that gets here
            // means 1.
            shell.specialResult = getSpecialFolderPath == Call::kFails ? 0 : 1;
        }
        if (getKnownFolderPath != Call::kMissing) {
            exports["SHGetFolderPathEx"] = reinterpret_cast<void*>(&fakeGetFolderPathEx);
            shell.knownResult = resultOf(getKnownFolderPath);
        }
        fake::addModule(platform::kShell32Library, exports);
    }

    // Every library that an operation loads is given back before it returns.
    void expectLibrariesFreed() {
        for (const char* name : {platform::kShFolderLibrary, platform::kShell32Library}) {
            const fake::Module* library = fake::module(name);
            // A library that the test did not install has no counters to look at.
            if (library == nullptr) continue;
            SCOPED_TRACE(name);
            EXPECT_EQ(library->loadCount, 0);
            // Holds for a library that was not loaded at all too, as 0 equals 0.
            EXPECT_EQ(library->freesEver, library->loadsEver);
        }
    }

    // Whatever the shell functions were asked, they were asked for the right folder.
    void expectShellArguments() {
        // Each group is checked only after a call, since until then the fields hold start values
        // that are wrong on purpose.
        if (shell.knownCalls > 0) {
            EXPECT_TRUE(sameGuid(shell.knownId, platform::kFolderIdLocalAppDataLow));
            EXPECT_EQ(shell.knownFlags, 0u);
            EXPECT_EQ(shell.knownToken, nullptr);
            // The capacity is that of the library's wide buffer in characters, not bytes, which
            // would be 520.
            EXPECT_EQ(shell.knownCapacity, 260u);
        }
        if (shell.folderCalls > 0) {
            EXPECT_EQ(shell.folderWindow, nullptr);
            EXPECT_EQ(shell.folderClass, 26);
            EXPECT_EQ(shell.folderToken, nullptr);
            EXPECT_EQ(shell.folderFlags, 0u);
        }
        if (shell.specialCalls > 0) {
            EXPECT_EQ(shell.specialWindow, nullptr);
            EXPECT_EQ(shell.specialClass, 26);
            EXPECT_EQ(shell.specialCreate, 1);
        }
    }

    // Room for 259 characters and the NUL, the limit that the boundary cases below probe from both
    // sides.
    char buffer[260];
};

TEST_F(UserFoldersTest, ProfileFolderFallsBackToTheWindowsDirectory) {
    struct Case {
        const char* name;
        bool set;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"set", true, profileFolder(), profileFolder()},
        {"unset", false, "", windowsFolder()},
        {"empty", true, "", windowsFolder()},
        {"259 characters fit", true, absoluteFolder(259, 'p'), absoluteFolder(259, 'p')},
        {"260 characters do not fit", true, absoluteFolder(260, 'p'), windowsFolder()},
        {"far too long", true, absoluteFolder(1000, 'p'), windowsFolder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment outlives an iteration, so the value of the row before has to go before
        // an "unset" row can mean anything.
        fake::unsetEnv("USERPROFILE");
        if (c.set) fake::setEnv("USERPROFILE", c.value);
        std::strcpy(buffer, "untouched");
        // True in every row: with no usable profile the Windows directory is the answer, so the
        // caller gets a folder either way.
        EXPECT_TRUE(GetUserProfileFolder(buffer));
        EXPECT_EQ(std::string(buffer), c.expected);
    }
    // A relative folder counts as unset.
    for (const std::string& relative : relativeFolders()) {
        SCOPED_TRACE(relative);
        fake::setEnv("USERPROFILE", relative);
        EXPECT_TRUE(GetUserProfileFolder(buffer));
        EXPECT_EQ(std::string(buffer), windowsFolder());
    }
}

TEST_F(UserFoldersTest, ProfileOverrideGivesAValueOnlyWhenSetNotEmptyAndFitting) {
    struct Case {
        const char* name;
        bool set;
        std::string value;
        bool result;
    };
    const Case cases[] = {
        {"set", true, profileFolder(), true},
        {"unset", false, "", false},
        {"empty", true, "", false},
        {"259 characters", true, absoluteFolder(259, 'o'), true},
        {"260 characters", true, absoluteFolder(260, 'o'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::unsetEnv("USER_LMX_PROFILE");
        if (c.set) fake::setEnv("USER_LMX_PROFILE", c.value);
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(GetUserProfileOverride(buffer), c.result);
        // A refusal empties the buffer instead of leaving "untouched" in it, so the caller cannot
        // go on with stale text.
        EXPECT_EQ(std::string(buffer), c.result ? c.value : "");
    }
}

// Both shell libraries are installed and would answer, which makes the override the only reason
// for the expected path.
TEST_F(UserFoldersTest, ProfileOverrideNamesTheDeploymentFolderOnEverySystem) {
    const std::string override = path({userRoot(), "Lumiox Profile"});
    struct Case {
        const char* name;
        uint32_t platformId, major, minor;
    };
    const Case cases[] = {
        {"NT 5.1", platform::kPlatformWin32Nt, 5, 1},
        {"NT 6.1", platform::kPlatformWin32Nt, 6, 1},
        {"10.0", platform::kPlatformWin32Nt, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before installed and counted. The cached version is kept elsewhere
        // and needs the reset of its own that follows.
        fake::reset();
        config::resetVersionCacheForTesting();
        fake::setOsVersion(c.platformId, c.major, c.minor);
        fake::setEnv("USER_LMX_PROFILE", override);
        fake::setEnv("USERPROFILE", profileFolder());
        installShFolder(Call::kSucceeds);
        installShell32(Call::kSucceeds, Call::kSucceeds);
        char deployment[260];
        ASSERT_TRUE(GetDeploymentPropertiesPath(deployment, sizeof deployment));
        EXPECT_EQ(std::string(deployment), propertiesPathIn(override));
        // The shell is not asked at all.
        EXPECT_EQ(fake::module(platform::kShFolderLibrary)->loadsEver, 0);
        EXPECT_EQ(fake::module(platform::kShell32Library)->loadsEver, 0);
    }
}

TEST_F(UserFoldersTest, EmptyOverlongOrRelativeProfileOverrideIsAsUnset) {
    std::vector<std::string> values = relativeFolders();
    values.push_back(std::string());
    values.push_back(absoluteFolder(260, 'o'));
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        fake::setEnv("USER_LMX_PROFILE", value);
        installShFolder(Call::kSucceeds);
        char deployment[260];
        ASSERT_TRUE(GetDeploymentPropertiesPath(deployment, sizeof deployment));
        // Roaming shows that the chain went on to shfolder as if the variable were not there,
        // instead of stopping at the bad value.
        EXPECT_EQ(std::string(deployment), propertiesPathIn(roamingFolder()));
    }
}

// A relative folder from the shell (on Linux: a relative HOME below the XDG folders) names
// no properties file: it would be looked for below the host's current folder.
TEST_F(UserFoldersTest, RelativeApplicationDataFolderGivesNoDeploymentPath) {
    // On NT 6.1 the folder comes from the known folder function, whose answer the loop can change
    // through knownPath.
    fake::setOsVersion(platform::kPlatformWin32Nt, 6, 1);
    installShell32(Call::kSucceeds, Call::kSucceeds);
    for (const std::string& relative : relativeFolders()) {
        SCOPED_TRACE(relative);
        shell.knownPath = widen(relative);
        char deployment[260];
        std::strcpy(deployment, "untouched");
        EXPECT_FALSE(GetDeploymentPropertiesPath(deployment, sizeof deployment));
        EXPECT_STREQ(deployment, "");
    }
}

// NT with major version 6 asks the known folder function alone and reports true even when it gets
// nothing. Other systems try shfolder first and open shell32 only if shfolder is not there. A
// library that lacks its export leads to the profile folder, not to the next library, and a call
// that fails ends the chain with false.
TEST_F(UserFoldersTest, FolderChainOfEachSystem) {
    struct Case {
        const char* name;
        uint32_t platformId, major, minor;
        bool hasShFolder;
        Call shFolderGetFolderPath;  // SHGetFolderPathA
        bool hasShell32;
        Call shell32GetSpecialFolderPath;  // SHGetSpecialFolderPathA
        Call shell32GetKnownFolderPath;    // SHGetFolderPathEx
        bool userProfileSet;
        bool result;
        std::string folder;  // "untouched": the buffer as it was
    };
    const uint32_t nt = platform::kPlatformWin32Nt;
    const Call none = Call::kMissing, ok = Call::kSucceeds, okFalse = Call::kSucceedsFalse, fails = Call::kFails;
    const std::string untouched = "untouched";
    // The rows with several working sources prove the order, the others take one source away at a
    // time. Versions 7.0 and 10.0 and the row outside the NT family show that both the platform
    // and major version 6 exactly are needed for the known folder.
    const Case cases[] = {
        {"NT 5.1: shfolder wins", nt, 5, 1, true, ok, true, ok, ok, true, true, roamingFolder()},
        {"NT 5.1: shfolder's S_FALSE is success", nt, 5, 1, true, okFalse, true, ok, ok, true, true, roamingFolder()},
        {"NT 5.1: shfolder without its export: profile", nt, 5, 1, true, none, true, ok, ok, true, true,
         profileFolder()},
        {"NT 5.1: shfolder without its export, no profile", nt, 5, 1, true, none, false, none, none, false, true,
         windowsFolder()},
        {"NT 5.1: shell32's special folder", nt, 5, 1, false, none, true, ok, ok, true, true, specialFolder()},
        {"NT 5.1: shell32 without the export: profile", nt, 5, 1, false, none, true, none, ok, true, true,
         profileFolder()},
        {"NT 5.1: no shell library: profile", nt, 5, 1, false, none, false, none, none, true, true, profileFolder()},
        {"NT 5.1: no shell library, no profile", nt, 5, 1, false, none, false, none, none, false, true,
         windowsFolder()},
        {"NT 5.1: failing shfolder call, no fallback", nt, 5, 1, true, fails, true, ok, ok, true, false, untouched},
        {"NT 5.1: failing shell32 call, no fallback", nt, 5, 1, false, none, true, fails, ok, true, false, untouched},
        {"NT 6.0: known folder", nt, 6, 0, true, ok, true, ok, ok, true, true, localLowFolder()},
        {"NT 6.1: known folder", nt, 6, 1, true, ok, true, ok, ok, true, true, localLowFolder()},
        {"NT 6.1: failing known folder call", nt, 6, 1, true, ok, true, ok, fails, true, true, untouched},
        {"NT 6.1: known folder call answering S_FALSE", nt, 6, 1, true, ok, true, ok, okFalse, true, true,
         untouched},
        {"NT 6.1: shell32 without the known folder", nt, 6, 1, true, ok, true, ok, none, true, true, untouched},
        {"NT 6.1: no shell32", nt, 6, 1, true, ok, false, none, none, true, true, untouched},
        {"10.0: shfolder", nt, 10, 0, true, ok, true, ok, ok, true, true, roamingFolder()},
        {"10.0: shell32's special folder", nt, 10, 0, false, none, true, ok, ok, true, true, specialFolder()},
        {"7.0: shfolder", nt, 7, 0, true, ok, true, ok, ok, true, true, roamingFolder()},
        {"major 6 outside the NT family: shfolder", kPlatformWin9x, 6, 0, true, ok, true, ok, ok, true, true,
         roamingFolder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool throughDeploymentPath : {false, true}) {
            SCOPED_TRACE(throughDeploymentPath ? "deployment properties path" : "application data folder");
            // Without a new start for each pass, the version cached by the first row would decide
            // the branch of all later ones.
            SetUp();
            fake::setOsVersion(c.platformId, c.major, c.minor);
            if (c.userProfileSet) fake::setEnv("USERPROFILE", profileFolder());
            if (c.hasShFolder) installShFolder(c.shFolderGetFolderPath);
            if (c.hasShell32) installShell32(c.shell32GetSpecialFolderPath, c.shell32GetKnownFolderPath);

            if (throughDeploymentPath) {
                char deployment[260];
                std::strcpy(deployment, "untouched");
                // No folder, no path: a file is never looked for in a folder nobody chose.
                bool found = c.result && c.folder != untouched;
                // The two functions differ where nothing was found: on NT 6.1 without shell32 the
                // folder function says true and leaves the buffer alone, but the path function
                // says false and empties its buffer.
                EXPECT_EQ(GetDeploymentPropertiesPath(deployment, sizeof deployment), found);
                EXPECT_EQ(std::string(deployment), found ? propertiesPathIn(c.folder) : "");
            } else {
                EXPECT_EQ(GetApplicationDataFolder(buffer), c.result);
                EXPECT_EQ(std::string(buffer), c.folder);
            }
            // One source is chosen and asked once; a failing call is not followed by a second
            // attempt elsewhere.
            EXPECT_LE(shell.knownCalls + shell.folderCalls + shell.specialCalls, 1);
            expectShellArguments();
            expectLibrariesFreed();
        }
    }
}

TEST_F(UserFoldersTest, KnownFolderIsConvertedToTheSystemCodePage) {
    fake::setOsVersion(platform::kPlatformWin32Nt, 6, 1);
    installShell32(Call::kMissing, Call::kSucceeds);
    // The fake's code page is Latin-1: U+00EB has a byte there, U+4E2D has not.
    shell.knownPath = widen(userRoot() + platform::kPathSeparator) + u"Zo\u00EB \u4E2D";
    EXPECT_TRUE(GetApplicationDataFolder(buffer));
    // The character without a byte turns into a question mark and the call still succeeds. The
    // space after \xEB also ends the hex escape.
    EXPECT_EQ(std::string(buffer), userRoot() + platform::kPathSeparator + "Zo\xEB ?");
}

TEST_F(UserFoldersTest, KnownFolderFillingTheWholeBufferIsRefused) {
    fake::setOsVersion(platform::kPlatformWin32Nt, 6, 1);
    installShell32(Call::kMissing, Call::kSucceeds);
    // 259 characters and the terminator fill the buffer; 260 characters leave no terminator
    // and so no valid path.
    shell.knownPath = std::u16string(259, u'k');
    // Called directly, as the folder chain would hide the refusal behind its own result. The path
    // has no root and is copied all the same: relative folders are turned down later, when the
    // properties path is built.
    GetLocalAppDataLowFolder(buffer);
    EXPECT_EQ(std::string(buffer), std::string(259, 'k'));
    std::strcpy(buffer, "untouched");
    shell.knownPath = std::u16string(260, u'k');
    GetLocalAppDataLowFolder(buffer);
    EXPECT_STREQ(buffer, "untouched");
    expectLibrariesFreed();
}

TEST_F(UserFoldersTest, VersionIsAskedForOncePerProcess) {
    fake::setOsVersion(platform::kPlatformWin32Nt, 6, 1);
    EXPECT_TRUE(IsWindowsNT6());
    // A changed answer of the system is not seen: the first one holds.
    fake::setOsVersion(platform::kPlatformWin32Nt, 5, 1);
    EXPECT_TRUE(IsWindowsNT6());
    EXPECT_TRUE(IsWindowsNT6());
    EXPECT_EQ(fake::osVersionQueries(), 1);

    // Through the folder chain too.
    installShell32(Call::kMissing, Call::kSucceeds);
    EXPECT_TRUE(GetApplicationDataFolder(buffer));
    // LocalLow proves that the first answer, 6.1, still steers the chain. Under 5.1 this shell32,
    // which has no special folder export, would have led to the profile folder.
    EXPECT_EQ(std::string(buffer), localLowFolder());
    EXPECT_EQ(fake::osVersionQueries(), 1);
}

// With a suffix of 45 characters, a folder of 214 gives 259 and the NUL makes 260. A folder of 215
// needs 261, and one of 259, which is a valid override by itself, needs 305.
TEST_F(UserFoldersTest, DeploymentPathThatWouldNotFitIsRefused) {
    const std::string suffix = propertiesSuffix();
    struct Case {
        const char* name;
        size_t folderLength;
        bool result;
    };
    // With the NUL, the path fills 260 characters exactly at the first length.
    const Case cases[] = {
        {"fills the buffer", 259 - suffix.size(), true},
        {"one character more", 260 - suffix.size(), false},
        {"the longest override", 259, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = absoluteFolder(c.folderLength, 'f');
        fake::setEnv("USER_LMX_PROFILE", folder);
        char deployment[260];
        std::strcpy(deployment, "untouched");
        EXPECT_EQ(GetDeploymentPropertiesPath(deployment, sizeof deployment), c.result);
        EXPECT_EQ(std::string(deployment), c.result ? folder + suffix : "");
    }
    // A smaller buffer is honoured as well.
    fake::setEnv("USER_LMX_PROFILE", profileFolder());
    const std::string full = propertiesPathIn(profileFolder());
    char small[260];
    // A capacity equal to the text length has no room for the NUL; one more is just enough.
    EXPECT_FALSE(GetDeploymentPropertiesPath(small, full.size()));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(GetDeploymentPropertiesPath(small, full.size() + 1));
    EXPECT_EQ(std::string(small), full);
    EXPECT_FALSE(GetDeploymentPropertiesPath(nullptr, 260));
}

}  // namespace
}  // namespace lmx::testing
