// The posix registry on real files, in a temporary folder named by LMX_REGISTRY_DIR.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/file_open_counter.h"
#include "platform/error_codes.h"
#include "platform/registry.h"
#include "platform/registry_store.h"

namespace lmx::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char kKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// Sets or unsets one environment variable, and puts the old value back.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) old_ = value;
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const char* value) {
        if (value != nullptr) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class RegistryPosixTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lmx_registry_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        registryDir_.set(dir_.c_str());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void writeFile(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    RegistryStore parseFile(const std::string& name, const char* hive = "HKEY_LOCAL_MACHINE") const {
        RegistryStore store;
        std::string error;
        EXPECT_TRUE(store.parse(readFile(name), hive, &error)) << error;
        return store;
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    ScopedEnv registryDir_{"LMX_REGISTRY_DIR"};
    ScopedEnv xdgConfigHome_{"XDG_CONFIG_HOME"};
    ScopedEnv home_{"HOME"};
};

std::string queryString(const RegistryKey& key, const char* name) {
    char buffer[256];
    uint32_t size = sizeof buffer;
    if (queryRegistryValue(key, name, nullptr, buffer, &size) != kErrorSuccess) return "<error>";
    return std::string(buffer, size);
}

TEST_F(RegistryPosixTest, ReadsAHandWrittenFileAsItIs) {
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; installed by hand\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\r\n"
        "\"JavaHome\"=\"/opt/lumiox\"\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "  03\r\n";
    writeFile("system.reg", text);
    writeFile("user.reg", kHeader + "[HKEY_CURRENT_USER\\Software\\Tessaly]\n\"Who\"=\"me\"\n");

    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, "software\\tessaly\\lumiox\\1.6.0_04", kKeyRead, key), kErrorSuccess);
    EXPECT_EQ(queryString(key, "JavaHome"), "/opt/lumiox\0"s);
    uint32_t type = 0;
    uint8_t bytes[8];
    uint32_t size = sizeof bytes;
    ASSERT_EQ(queryRegistryValue(key, "Bin", &type, bytes, &size), kErrorSuccess);
    EXPECT_EQ(type, kRegBinary);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "\x01\x02\x03");

    RegistryKey user;
    ASSERT_EQ(openRegistryKey(Hive::CurrentUser, "Software\\Tessaly", kKeyRead, user), kErrorSuccess);
    EXPECT_EQ(queryString(user, "Who"), "me\0"s);
    EXPECT_EQ(openRegistryKey(Hive::CurrentUser, kKey, kKeyRead, user), kErrorFileNotFound);

    EXPECT_EQ(readFile("system.reg"), text);  // reading never rewrites
}

TEST_F(RegistryPosixTest, MissingFileIsAnEmptyHiveAndWritingCreatesItsFolder) {
    const std::string nested = dir_ + "/not/yet";
    registryDir_.set(nested.c_str());
    RegistryKey key;
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorFileNotFound);
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, "", kKeyRead, key), kErrorSuccess);

    ASSERT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorSuccess);
    EXPECT_TRUE(fs::is_regular_file(nested + "/system.reg"));
    RegistryKey again;
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, "SOFTWARE\\Tessaly", kKeyRead, again), kErrorSuccess);
    EXPECT_FALSE(fs::exists(nested + "/user.reg"));
}

// Whatever was set comes back from the file byte for byte, through a new opening.
TEST_F(RegistryPosixTest, ValuesKeepTheirTypeAndDataExactly) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
    };
    const Case cases[] = {
        {"Sz", kRegSz, "/opt/lumiox\0"s},          {"SzNoNul", kRegSz, "abc"},
        {"SzInnerNul", kRegSz, "a\0b\0"s},          {"Expand", kRegExpandSz, "%HOME%\\x\0"s},
        {"Multi", kRegMultiSz, "a\0\xC3\xA9\0\0"s}, {"Binary", kRegBinary, "\x00\xff\x10"s},
        {"Dword", kRegDword, "\x04\x03\x02\x01"},   {"Empty", kRegNone, ""},
        {"", kRegSz, "default\0"s},
    };
    {
        RegistryKey key;
        ASSERT_EQ(createRegistryKey(Hive::CurrentUser, kKey, kKeyAllAccess, key), kErrorSuccess);
        for (const Case& c : cases) {
            EXPECT_EQ(setRegistryValue(key, c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size())), kErrorSuccess);
        }
    }
    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::CurrentUser, kKey, kKeyRead, key), kErrorSuccess);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t type = 0;
        char buffer[32];
        uint32_t size = sizeof buffer;
        ASSERT_EQ(queryRegistryValue(key, c.name, &type, buffer, &size), kErrorSuccess);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::string(buffer, size), c.data);
    }
}

TEST_F(RegistryPosixTest, WriteKeepsTheFilesOtherValuesAndKeys) {
    writeFile("system.reg", kHeader +
                                "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"x\"=\"1\"\n\"y\"=dword:00000002\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\n\"z\"=hex:03\n"
                                "[HKEY_CURRENT_USER\\Stray]\n\"s\"=\"kept\"\n");
    ::chmod(path("system.reg").c_str(), 0640);

    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, "SOFTWARE\\A", kKeyAllAccess, key), kErrorSuccess);
    const uint32_t four = 4;
    ASSERT_EQ(setRegistryValue(key, "new", kRegDword, &four, 4), kErrorSuccess);
    ASSERT_EQ(deleteRegistryValue(key, "x"), kErrorSuccess);
    EXPECT_EQ(deleteRegistryValue(key, "x"), kErrorFileNotFound);

    RegistryStore store = parseFile("system.reg");
    EXPECT_EQ(store.findValue("SOFTWARE\\A", "x"), nullptr);
    EXPECT_EQ(*store.findValue("SOFTWARE\\A", "y"), RegistryValue::dword(2));
    EXPECT_EQ(*store.findValue("SOFTWARE\\A", "new"), RegistryValue::dword(4));
    EXPECT_NE(store.findValue("SOFTWARE\\B", "z"), nullptr);
    EXPECT_NE(readFile("system.reg").find("[HKEY_CURRENT_USER\\Stray]\n\"s\"=\"kept\""), std::string::npos);

    struct stat info {};
    ASSERT_EQ(::stat(path("system.reg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"system.reg", "system.reg.lock"}));
}

TEST_F(RegistryPosixTest, AWriteSeesWhatOthersWroteMeanwhile) {
    RegistryKey key;
    ASSERT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorSuccess);
    // Another process edits the file after this handle read it.
    writeFile("system.reg", kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"Theirs\"=\"t\"\n");
    const uint32_t one = 1;
    ASSERT_EQ(setRegistryValue(key, "Mine", kRegDword, &one, 4), kErrorSuccess);

    RegistryStore store = parseFile("system.reg");
    EXPECT_NE(store.findValue(kKey, "Theirs"), nullptr);
    EXPECT_NE(store.findValue(kKey, "Mine"), nullptr);
    RegistryKey fresh;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, fresh), kErrorSuccess);
    EXPECT_EQ(queryString(fresh, "Theirs"), "t\0"s);
}

TEST_F(RegistryPosixTest, FileThatDoesNotParseIsNeverOverwritten) {
    RegistryKey key;
    ASSERT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorSuccess);
    const std::string broken = kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lum";
    writeFile("system.reg", broken);

    const uint32_t one = 1;
    EXPECT_EQ(setRegistryValue(key, "X", kRegDword, &one, 4), kErrorInvalidData);
    EXPECT_EQ(deleteRegistryValue(key, "JavaHome"), kErrorInvalidData);
    RegistryKey other;
    EXPECT_EQ(createRegistryKey(Hive::LocalMachine, "SOFTWARE\\Other", kKeyAllAccess, other), kErrorInvalidData);
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, other), kErrorInvalidData);
    EXPECT_FALSE(other);
    EXPECT_EQ(readFile("system.reg"), broken);
    EXPECT_FALSE(fs::exists(path("system.reg.tmp")));
}

// What a key of the product key reads: each of the names, as "name=data", or "name missing".
std::vector<std::string> productValues(const RegistryKey& key) {
    std::vector<std::string> read;
    for (const char* name : {"JavaHome", "Bin", "HideSystemTrayIcon", "New"}) {
        char buffer[64];
        uint32_t size = sizeof buffer;
        if (queryRegistryValue(key, name, nullptr, buffer, &size) == kErrorSuccess) {
            read.push_back(std::string(name) + "=" + std::string(buffer, size));
        } else {
            read.push_back(std::string(name) + " missing");
        }
    }
    return read;
}

const std::string kProductFile = kHeader + "\n[HKEY_LOCAL_MACHINE\\" + kKey + "]\n" +
                                 "\"JavaHome\"=\"/opt/lumiox\"\n"
                                 "\"Bin\"=hex:01,02,\\\n  03,04\n"
                                 "\"HideSystemTrayIcon\"=dword:00000001\n";
const std::string kJavaHomeRead = "JavaHome=/opt/lumiox\0"s;
const std::string kBinRead = "Bin=\x01\x02\x03\x04"s;
const std::string kHiddenRead = "HideSystemTrayIcon=\x01\0\0\0"s;

struct CutCase {
    const char* name;
    const char* cutAfter;  // the file ends right after the first occurrence of this text
    bool readable;         // else every opening and every write is refused
    // What productValues gives when readable (without "New"); empty when the cut left no key.
    std::vector<std::string> read;
};

const std::string kMissing[] = {"JavaHome missing", "Bin missing", "HideSystemTrayIcon missing"};

class RegistryCutTest : public RegistryPosixTest {
protected:
    // A file that another program left cut short (an editor or a copy that stopped halfway;
    // this library's own writes replace the file whole). The product key is opened for writing
    // from the whole file first, as a running writer would hold it; then the file is cut.
    void expectCut(const CutCase& c) {
        SCOPED_TRACE(c.name);
        writeFile("system.reg", kProductFile);
        RegistryKey held;
        ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, held), kErrorSuccess);
        const size_t at = kProductFile.find(c.cutAfter);
        ASSERT_NE(at, std::string::npos);
        const std::string cut = kProductFile.substr(0, at + std::strlen(c.cutAfter));
        writeFile("system.reg", cut);

        const uint32_t one = 1;
        RegistryKey key;
        if (!c.readable) {
            EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorInvalidData);
            EXPECT_EQ(createRegistryKey(Hive::LocalMachine, "SOFTWARE\\Other", kKeyAllAccess, key), kErrorInvalidData);
            EXPECT_EQ(setRegistryValue(held, "New", kRegDword, &one, 4), kErrorInvalidData);
            EXPECT_EQ(readFile("system.reg"), cut);
            EXPECT_FALSE(fs::exists(path("system.reg.tmp")));
            return;
        }
        std::vector<std::string> expected = c.read;
        if (c.read.empty()) {
            EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorFileNotFound);
            expected.assign(std::begin(kMissing), std::end(kMissing));
        } else {
            ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
            std::vector<std::string> before = expected;
            before.push_back("New missing");
            EXPECT_EQ(productValues(key), before);
        }
        // A write keeps what the file still holds.
        ASSERT_EQ(setRegistryValue(held, "New", kRegDword, &one, 4), kErrorSuccess);
        expected.push_back("New=\x01\0\0\0"s);
        RegistryKey after;
        ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, after), kErrorSuccess);
        EXPECT_EQ(productValues(after), expected);
    }
};

// A cut that leaves a line incomplete refuses the whole file: no value comes from half a line,
// and nothing replaces what is there. A cut at the end of a line gives the values before it.
TEST_F(RegistryCutTest, HalfWrittenFileGivesTheValuesBeforeTheCutOrNone) {
    const CutCase cases[] = {
        {"inside the header", "Windows Registry Ed", false, {}},
        {"after the header", "Version 5.00\n", true, {}},
        {"inside a key line", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tess", false, {}},
        {"after the key line", "1.6.0_04]\n", true, {kMissing[0], kMissing[1], kMissing[2]}},
        {"inside a value name", "\"Java", false, {}},
        {"after a value name", "\"JavaHome\"=", false, {}},
        {"before the line end of a string", "\"/opt/lumiox\"", true, {kJavaHomeRead, kMissing[1], kMissing[2]}},
        {"inside the type of hex data", "\"Bin\"=he", false, {}},
        {"after a continued line of hex data", "02,\\\n", false, {}},
        {"after the continuation of hex data", "03,04\n", true, {kJavaHomeRead, kBinRead, kMissing[2]}},
        {"after the dword type", "dword:", false, {}},
        {"the whole file", "00000001\n", true, {kJavaHomeRead, kBinRead, kHiddenRead}},
    };
    for (const CutCase& c : cases) expectCut(c);
}

// A writer that died between writing system.reg.tmp and renaming it over the file left the
// temporary file behind: it is never read as the hive, and the next write replaces it (or the
// link in its place, never the file the link names) and leaves none behind.
TEST_F(RegistryPosixTest, LeftoverTemporaryFileIsNeitherReadNorKept) {
    enum class Leftover { File, Link };
    struct Case {
        const char* name;
        bool dataFile;  // system.reg is there
        Leftover leftover;
        std::string text;  // of the temporary file, or of the file its link names
    };
    const std::string theirs = kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/theirs\"\n" +
                               "\"HideSystemTrayIcon\"=dword:00000000\n";
    const Case cases[] = {
        {"a whole file beside the data", true, Leftover::File, theirs},
        {"half a file beside the data", true, Leftover::File, theirs.substr(0, theirs.size() - 12)},
        {"a whole file and no data", false, Leftover::File, theirs},
        {"a link to another file", true, Leftover::Link, theirs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("system.reg"));
        fs::remove(path("system.reg.tmp"));
        if (c.dataFile) {
            writeFile("system.reg", kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n");
        }
        if (c.leftover == Leftover::File) {
            writeFile("system.reg.tmp", c.text);
        } else {
            writeFile("elsewhere", c.text);
            fs::create_symlink(path("elsewhere"), path("system.reg.tmp"));
        }
        const std::string javaHome = c.dataFile ? kJavaHomeRead : "JavaHome missing";

        RegistryKey key;
        if (c.dataFile) {
            ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
            EXPECT_EQ(productValues(key)[0], javaHome);
            EXPECT_EQ(productValues(key)[2], "HideSystemTrayIcon missing");
        } else {
            EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorFileNotFound);
        }
        RegistryKey writer;
        ASSERT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, writer), kErrorSuccess);
        const uint32_t one = 1;
        ASSERT_EQ(setRegistryValue(writer, "New", kRegDword, &one, 4), kErrorSuccess);
        RegistryKey after;
        ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, after), kErrorSuccess);
        EXPECT_EQ(productValues(after),
                  (std::vector<std::string>{javaHome, "Bin missing", "HideSystemTrayIcon missing", "New=\x01\0\0\0"s}));
        EXPECT_FALSE(fs::exists(path("system.reg.tmp")) || fs::is_symlink(path("system.reg.tmp")));
        if (c.leftover == Leftover::Link) {
            EXPECT_EQ(readFile("elsewhere"), c.text);
        }
        fs::remove(path("elsewhere"));
    }
}

// Another process holds the writers' lock for a while: reading does not wait for it, and a write
// waits until it is given back, then lands on the file as that writer left it.
TEST_F(RegistryPosixTest, LockHeldByAnotherProcessDelaysWritesButNotReads) {
    writeFile("system.reg", kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n");
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        // Never longer than a few seconds, should the parent fail to let go.
        ::alarm(10);
        const int fd = ::open(path("system.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        // A writer of its own, changing the file while it holds the lock.
        std::ofstream(path("system.reg"), std::ios::app) << "\"Theirs\"=\"t\"\n";
        (void)!::write(locked[1], "l", 1);
        char byte;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(locked[0], &byte, 1), 1) << "the other process took the lock";
    ::close(locked[0]);

    RegistryKey key;
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorSuccess);
    EXPECT_EQ(queryString(key, "JavaHome"), "/opt/lumiox\0"s);
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the read came while the lock was held";

    std::atomic<bool> written{false};
    uint32_t result = ~0u;
    std::thread writer([&] {
        const uint32_t one = 1;
        result = setRegistryValue(key, "Mine", kRegDword, &one, 4);
        written = true;
    });
    // The writer has had time to take the lock, were it free.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written.load()) << "the write went ahead of the lock";
    EXPECT_EQ(readFile("system.reg").find("Mine"), std::string::npos);
    ::close(release[1]);
    writer.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(result, kErrorSuccess);
    RegistryStore store = parseFile("system.reg");
    EXPECT_NE(store.findValue(kKey, "Mine"), nullptr);
    EXPECT_NE(store.findValue(kKey, "Theirs"), nullptr);
    EXPECT_NE(store.findValue(kKey, "JavaHome"), nullptr);
}

TEST_F(RegistryPosixTest, FileThatCannotBeReadGivesAccessDenied) {
    fs::create_directory(path("system.reg"));
    RegistryKey key;
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorAccessDenied);
    EXPECT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorAccessDenied);

    if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
    writeFile("user.reg", kHeader);
    ::chmod(path("user.reg").c_str(), 0);
    EXPECT_EQ(openRegistryKey(Hive::CurrentUser, "", kKeyRead, key), kErrorAccessDenied);
}

TEST_F(RegistryPosixTest, KeyOpenedForReadingCannotWrite) {
    writeFile("system.reg", kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n");
    const std::string before = readFile("system.reg");
    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
    const uint32_t one = 1;
    EXPECT_EQ(setRegistryValue(key, "X", kRegDword, &one, 4), kErrorAccessDenied);
    EXPECT_EQ(deleteRegistryValue(key, "JavaHome"), kErrorAccessDenied);
    EXPECT_EQ(readFile("system.reg"), before);

    if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
    // As on Windows, asking for write rights on a hive this user may not change fails at once.
    ::chmod(path("system.reg").c_str(), 0444);
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorAccessDenied);
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
}

void writeValues(const std::string& prefix, int count, int& failures) {
    RegistryKey key;
    if (createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key) != kErrorSuccess) {
        failures = count;
        return;
    }
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
        const std::string name = prefix + std::to_string(i);
        if (setRegistryValue(key, name.c_str(), kRegDword, &i, 4) != kErrorSuccess) ++failures;
    }
}

void expectAllValues(const std::vector<std::string>& prefixes, int count) {
    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
    int missing = 0;
    for (const std::string& prefix : prefixes) {
        for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
            uint32_t value = 0;
            uint32_t size = 4;
            const std::string name = prefix + std::to_string(i);
            if (queryRegistryValue(key, name.c_str(), nullptr, &value, &size) != kErrorSuccess || value != i) ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

TEST_F(RegistryPosixTest, TwoProcessesWritingAtOnceLoseNothing) {
    writeFile("system.reg", kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unrelated]\n\"u\"=\"1\"\n");
    // Both children wait at the pipe until the parent closes it, then write together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (const char* prefix : {"first_", "second_"}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1);
            int failures = 0;
            writeValues(prefix, 1000, failures);
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's writes failed";
    }
    expectAllValues({"first_", "second_"}, 1000);
    EXPECT_NE(parseFile("system.reg").findValue("SOFTWARE\\Unrelated", "u"), nullptr);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"system.reg", "system.reg.lock"}));
}

TEST_F(RegistryPosixTest, ThreadsWritingAtOnceLoseNothing) {
    std::vector<std::string> prefixes;
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) prefixes.push_back("thread" + std::to_string(t) + "_");
    for (int t = 0; t < 4; ++t) threads.emplace_back(writeValues, prefixes[t], 50, std::ref(failures[t]));
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    expectAllValues(prefixes, 50);
}

TEST_F(RegistryPosixTest, UserHiveFallsBackToXdgConfigHomeThenHome) {
    struct Case {
        const char* registryDir;
        const char* xdgConfigHome;  // below the test folder when it starts with "/"
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "/xdg", "xdg/lmxcore/user.reg"},
        {"", "/xdg", "xdg/lmxcore/user.reg"},
        {nullptr, nullptr, "home/.config/lmxcore/user.reg"},
        {nullptr, "", "home/.config/lmxcore/user.reg"},
        {nullptr, "relative/xdg", "home/.config/lmxcore/user.reg"},
        {"/reg", "/xdg", "reg/user.reg"},
    };
    const std::string home = dir_ + "/home";
    home_.set(home.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        fs::remove_all(path("xdg"));
        fs::remove_all(path("home"));
        fs::remove_all(path("reg"));
        const auto below = [this](const char* value) -> std::optional<std::string> {
            if (value == nullptr) return std::nullopt;
            return value[0] == '/' ? dir_ + value : std::string(value);
        };
        const std::optional<std::string> registryDir = below(c.registryDir);
        const std::optional<std::string> xdg = below(c.xdgConfigHome);
        registryDir_.set(registryDir ? registryDir->c_str() : nullptr);
        xdgConfigHome_.set(xdg ? xdg->c_str() : nullptr);

        RegistryKey key;
        ASSERT_EQ(createRegistryKey(Hive::CurrentUser, "Software\\Tessaly", kKeyAllAccess, key), kErrorSuccess);
        EXPECT_TRUE(fs::is_regular_file(path(c.expected)));
        EXPECT_EQ(openRegistryKey(Hive::CurrentUser, "Software\\Tessaly", kKeyRead, key), kErrorSuccess);
    }
}

// A key 5,000 levels deep is written back as the one section it was, not one for each key
// above it.
TEST_F(RegistryPosixTest, WriteKeepsADeepKeyAtItsSize) {
    std::string deep = "SOFTWARE";
    for (int level = 0; level < 5000; ++level) deep += "\\Level" + std::to_string(level);
    const std::string text = kHeader + "\n[HKEY_LOCAL_MACHINE\\" + deep + "]\n\"Deep\"=dword:00000001\n\n";
    writeFile("system.reg", text);
    RegistryKey key;
    ASSERT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorSuccess);
    const uint32_t zero = 0;
    ASSERT_EQ(setRegistryValue(key, "HideSystemTrayIcon", kRegDword, &zero, 4), kErrorSuccess);

    const std::string written = readFile("system.reg");
    EXPECT_LT(written.size(), text.size() + 200);
    EXPECT_EQ(std::count(written.begin(), written.end(), '['), 2);
    EXPECT_NE(parseFile("system.reg").findValue(deep, "Deep"), nullptr);
}

// --- refusals, locks, links and folders --------------------------------------------------------

constexpr uid_t kNobody = 65534;

// Runs body in a child process that gives up after `seconds` (a call that blocks for ever
// then fails the test rather than hanging it), as `uid` when given (CI runs as root).
// Answers body's result, 251 when it threw, or 1000 + the signal that ended the child.
int inChild(const std::function<int()>& body, unsigned seconds = 30, std::optional<uid_t> uid = std::nullopt) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(250);
        // Nothing may reach the test framework's handlers, which would run further tests here.
        int code = 251;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// One write of the product key's "New" value, as a result code that fits an exit status.
int writeNewValue() {
    RegistryKey key;
    uint32_t result = createRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key);
    const uint32_t one = 1;
    if (result == kErrorSuccess) result = setRegistryValue(key, "New", kRegDword, &one, 4);
    return result < 250 ? static_cast<int>(result) : 249;
}

// A process that holds an flock on a file until it is let go: it opens the file as `flags`
// say, as `uid` when given, and tells whether it got the lock.
class LockHolder {
public:
    LockHolder(const std::string& path, int flags, std::optional<uid_t> uid = std::nullopt) {
        int told[2];
        int release[2];
        if (::pipe(told) != 0 || ::pipe(release) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(told[0]);
            ::close(release[1]);
            ::alarm(60);
            if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(1);
            const int fd = ::open(path.c_str(), flags, 0600);
            const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'h' : 'r';
            (void)!::write(told[1], &answer, 1);
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 0;
        held_ = ::read(told[0], &answer, 1) == 1 && answer == 'h';
        ::close(told[0]);
    }
    ~LockHolder() {
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// A hive that is too large, or not a regular file, is refused at once, for reading and for
// writing, and left as it is.
TEST_F(RegistryPosixTest, HiveTooLargeOrNotARegularFileIsRefusedWithoutWaiting) {
    enum class Kind { Sparse, Fifo, Device };
    struct Case {
        const char* name;
        Kind kind;
        off_t size;
        uint32_t expected;
        const char* reason;
    };
    const Case cases[] = {
        {"a sparse file of 100 GB", Kind::Sparse, off_t{100} << 30, kErrorInvalidData, "larger than 64 MiB"},
        {"one byte more than 64 MiB", Kind::Sparse, (off_t{64} << 20) + 1, kErrorInvalidData, "larger than 64 MiB"},
        {"a FIFO", Kind::Fifo, 0, kErrorAccessDenied, "not a regular file"},
        {"a link to a device", Kind::Device, 0, kErrorAccessDenied, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("system.reg"));
        if (c.kind == Kind::Sparse) {
            const int fd = ::open(path("system.reg").c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, c.size), 0);
            ::close(fd);
        } else if (c.kind == Kind::Fifo) {
            ASSERT_EQ(::mkfifo(path("system.reg").c_str(), 0644), 0);
        } else {
            fs::create_symlink("/dev/zero", path("system.reg"));
        }
        const int read = inChild([] {
            RegistryKey key;
            return static_cast<int>(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key));
        });
        EXPECT_EQ(read, static_cast<int>(c.expected));
        EXPECT_EQ(inChild(writeNewValue), static_cast<int>(c.expected));
        EXPECT_EQ(registryFileStatus(Hive::LocalMachine).refusal, c.reason);
        if (c.kind == Kind::Sparse) EXPECT_EQ(fs::file_size(path("system.reg")), static_cast<uintmax_t>(c.size));
        EXPECT_FALSE(fs::exists(path("system.reg.tmp")));
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LMX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LMX_SANITIZED 1
#endif
#endif

// The opening of the product key under a limit of the address space that leaves room for the
// hive's text but not for parsing it, run only as a fresh child process of the test below
// (GoogleTest leaves disabled tests out unless told otherwise): a process that has run other
// tests keeps the free memory of their threads, which no limit takes away. Ends with the
// result code, or 240 when no limit could be set.
TEST(RegistryMemoryChild, DISABLED_OpensTheHiveUnderAMemoryLimit) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{56} << 20);
    const rlimit memory{limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &memory) != 0) ::_exit(240);
    RegistryKey key;
    ::_exit(static_cast<int>(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key)));
}

// A hive within the size limit that needs more memory than the process may have fails the
// call, which throws nothing.
TEST_F(RegistryPosixTest, HiveThatExhaustsMemoryFailsTheCall) {
#ifdef LMX_SANITIZED
    GTEST_SKIP() << "a sanitizer reserves far more address space than any limit could leave";
#else
    // One value of 40 MiB of hex text: reading it fits the limit, parsing it does not.
    std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"Bin\"=hex:";
    text.reserve(text.size() + (size_t{40} << 20) + 1);
    while (text.size() < (size_t{40} << 20)) text += "00,";
    text += "00\n";
    writeFile("system.reg", text);
    text = std::string();
    const int result = inChild([] {
        char self[] = "/proc/self/exe";
        char all[] = "--gtest_also_run_disabled_tests";
        char filter[] = "--gtest_filter=RegistryMemoryChild.DISABLED_OpensTheHiveUnderAMemoryLimit";
        char* arguments[] = {self, all, filter, nullptr};
        ::execv(self, arguments);
        return 241;
    });
    EXPECT_EQ(result, static_cast<int>(kErrorNotEnoughMemory));
#endif
}

// Why a hive is refused, as the diagnosis reports it; nothing for a file that reads.
TEST_F(RegistryPosixTest, FileStatusTellsWhyAHiveIsRefused) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        std::string refusal;
    };
    const Case cases[] = {
        {"a bad third line", kHeader + "[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"C:\\temp\"\n",
         "line 3: unknown escape in a quoted string (write \\\\ for a backslash)"},
        {"a file that reads", kHeader + "[HKEY_LOCAL_MACHINE\\X]\n", ""},
        {"no file", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("system.reg"));
        if (c.text) writeFile("system.reg", *c.text);
        const RegistryFileStatus status = registryFileStatus(Hive::LocalMachine);
        EXPECT_EQ(status.path, path("system.reg"));
        EXPECT_EQ(status.refusal, c.refusal);
        EXPECT_EQ(status.ignored, "");
    }
}

// Any descriptor of the lock file can take the lock, so only the hive's writers may open it:
// another user can hold off no write, neither through the lock file this version makes nor
// through one that an older version left readable by all (which that user may have open).
TEST_F(RegistryPosixTest, OnlyTheHivesWritersCanTakeItsLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a child as another user";
    ::chmod(dir_.c_str(), 0755);
    for (const bool leftByOlderVersion : {false, true}) {
        SCOPED_TRACE(leftByOlderVersion ? "a lock file readable by all" : "the lock file of a first write");
        fs::remove(path("system.reg"));
        fs::remove(path("system.reg.lock"));
        writeFile("system.reg", kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n");
        if (leftByOlderVersion) {
            const int fd = ::open(path("system.reg.lock").c_str(), O_RDWR | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ::fchmod(fd, 0644);
            ::close(fd);
        } else {
            ASSERT_EQ(inChild(writeNewValue), 0);
        }
        LockHolder other(path("system.reg.lock"), O_RDONLY, kNobody);
        EXPECT_EQ(other.held(), leftByOlderVersion);
        EXPECT_EQ(inChild(writeNewValue), 0) << "the write waited for the other user's lock";
        RegistryStore store = parseFile("system.reg");
        EXPECT_NE(store.findValue(kKey, "New"), nullptr);
        EXPECT_NE(store.findValue(kKey, "JavaHome"), nullptr);
        struct stat lock {};
        ASSERT_EQ(::stat(path("system.reg.lock").c_str(), &lock), 0);
        EXPECT_EQ(lock.st_mode & 07777, 0600u);
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"system.reg", "system.reg.lock"}));
    }
}

// A writer that holds the lock far longer than a write takes makes the write fail after a
// while, with the hive as that writer left it; once the lock is free, writes succeed again.
TEST_F(RegistryPosixTest, WriteGivesUpOnALockHeldTooLong) {
    const std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n";
    writeFile("system.reg", text);
    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorSuccess);
    {
        LockHolder other(path("system.reg.lock"), O_RDWR | O_CREAT);
        ASSERT_TRUE(other.held());
        EXPECT_EQ(inChild([&key] {
                      const uint32_t one = 1;
                      return static_cast<int>(setRegistryValue(key, "New", kRegDword, &one, 4));
                  }),
                  33);
        EXPECT_EQ(readFile("system.reg"), text);
        EXPECT_FALSE(fs::exists(path("system.reg.tmp")));
    }
    EXPECT_EQ(writeNewValue(), 0);
    EXPECT_NE(parseFile("system.reg").findValue(kKey, "New"), nullptr);
}

// A hive that is a link (as an administrator may point every user at one file) stays a link:
// the write replaces the file it leads to, under that file's lock, with its owner, group and
// mode.
TEST_F(RegistryPosixTest, WriteThroughALinkReplacesItsTargetAsItWas) {
    fs::create_directory(path("real"));
    writeFile("real/hive.reg", kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n");
    ::chmod(path("real/hive.reg").c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) ASSERT_EQ(::chown(path("real/hive.reg").c_str(), kNobody, kNobody), 0);
    fs::create_symlink("real/hive.reg", path("system.reg"));

    ASSERT_EQ(writeNewValue(), 0);
    EXPECT_TRUE(fs::is_symlink(path("system.reg")));
    RegistryStore store = parseFile("real/hive.reg");
    EXPECT_NE(store.findValue(kKey, "New"), nullptr);
    EXPECT_NE(store.findValue(kKey, "JavaHome"), nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(path("real/hive.reg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, kNobody);
        EXPECT_EQ(info.st_gid, kNobody);
    }
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"real", "system.reg"}));
    EXPECT_TRUE(fs::exists(path("real/hive.reg.lock")));
    EXPECT_FALSE(fs::exists(path("real/hive.reg.tmp")));
}

// A write that would give another user's file a new owner, or go where another user's link
// points, fails and changes nothing.
TEST_F(RegistryPosixTest, WriteThatWouldTakeOverAnotherUsersFileFails) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user";
    ::chmod(dir_.c_str(), 0777);
    const std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n";

    // root's hive, which everyone may write, written by another user.
    writeFile("system.reg", text);
    ::chmod(path("system.reg").c_str(), 0666);
    EXPECT_EQ(inChild(writeNewValue, 30, kNobody), static_cast<int>(kErrorAccessDenied));
    struct stat info {};
    ASSERT_EQ(::stat(path("system.reg").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(readFile("system.reg"), text);

    // Another user's link, written by root.
    fs::remove(path("system.reg"));
    writeFile("elsewhere", text);
    fs::create_symlink(path("elsewhere"), path("system.reg"));
    ASSERT_EQ(::lchown(path("system.reg").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(writeNewValue(), static_cast<int>(kErrorAccessDenied));
    EXPECT_TRUE(fs::is_symlink(path("system.reg")));
    EXPECT_EQ(readFile("elsewhere"), text);
    EXPECT_FALSE(fs::exists(path("system.reg.tmp")));
}

// A folder variable that is not an absolute path counts as unset: the hive is never looked for
// relative to the current folder, and the file status says which value was passed over.
TEST_F(RegistryPosixTest, RelativeFolderVariablesCountAsUnset) {
    passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const std::string accountHome = account->pw_dir;
    struct Case {
        Hive hive;
        const char* registryDir;
        const char* xdgConfigHome;
        const char* home;
        std::string expected;
        std::string ignored;
    };
    const std::string xdg = dir_ + "/xdg";
    const Case cases[] = {
        {Hive::LocalMachine, "registry", nullptr, nullptr, "/etc/lmxcore/system.reg",
         "LMX_REGISTRY_DIR=registry is not an absolute path and counts as unset"},
        {Hive::CurrentUser, "./registry", xdg.c_str(), nullptr, xdg + "/lmxcore/user.reg",
         "LMX_REGISTRY_DIR=./registry is not an absolute path and counts as unset"},
        {Hive::CurrentUser, nullptr, "xdg", "home", accountHome + "/.config/lmxcore/user.reg",
         "XDG_CONFIG_HOME=xdg is not an absolute path and counts as unset; "
         "HOME=home is not an absolute path and counts as unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        registryDir_.set(c.registryDir);
        xdgConfigHome_.set(c.xdgConfigHome);
        home_.set(c.home);
        EXPECT_EQ(registryLocation(c.hive), c.expected);
        const RegistryFileStatus status = registryFileStatus(c.hive);
        EXPECT_EQ(status.path, c.expected);
        EXPECT_EQ(status.ignored, c.ignored);
    }
}

// Within a read scope a hive's file is parsed once, however many keys of it are opened, and
// whether the opens go one level at a time; outside one every opening reads the file.
TEST_F(RegistryPosixTest, ReadScopeParsesEachHiveOnceWhileItsFileIsUnchanged) {
    writeFile("system.reg", kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"/opt/lumiox\"\n");
    writeFile("user.reg", kHeader + "[HKEY_CURRENT_USER\\Software\\Tessaly]\n\"Who\"=\"me\"\n");
    lmx::testing::FileOpenCounter machine(path("system.reg"));
    lmx::testing::FileOpenCounter user(path("user.reg"));
    ASSERT_TRUE(machine.watching() && user.watching());

    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
    EXPECT_EQ(machine.take(), 2);
    {
        RegistryReadScope scope;
        RegistryKey levels[4];
        ASSERT_EQ(openRegistryKey(Hive::LocalMachine, "SOFTWARE", kKeyRead, levels[0]), kErrorSuccess);
        ASSERT_EQ(openRegistrySubKey(levels[0], "Tessaly", kKeyRead, levels[1]), kErrorSuccess);
        ASSERT_EQ(openRegistrySubKey(levels[1], "Lumiox", kKeyRead, levels[2]), kErrorSuccess);
        ASSERT_EQ(openRegistrySubKey(levels[2], "1.6.0_04", kKeyRead, levels[3]), kErrorSuccess);
        EXPECT_EQ(queryString(levels[3], "JavaHome"), "/opt/lumiox\0"s);
        {
            RegistryReadScope nested;
            ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
        }
        EXPECT_EQ(openRegistryKey(Hive::LocalMachine, "SOFTWARE\\Missing", kKeyRead, key), kErrorFileNotFound);
        RegistryKey who;
        ASSERT_EQ(openRegistryKey(Hive::CurrentUser, "Software\\Tessaly", kKeyRead, who), kErrorSuccess);
        ASSERT_EQ(openRegistryKey(Hive::CurrentUser, "Software\\Tessaly", kKeyRead, who), kErrorSuccess);
        EXPECT_EQ(queryString(who, "Who"), "me\0"s);
        EXPECT_EQ(machine.take(), 1);
        EXPECT_EQ(user.take(), 1);
    }
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key), kErrorSuccess);
    EXPECT_EQ(machine.take(), 1);
}

// A scope's reading never hides a change: this thread's own writes, another writer's file put
// in place, a file that grew, a refused file mended; and whatever changed between two scopes
// (even in place, at its size, at once) is seen by the second.
TEST_F(RegistryPosixTest, ReadScopeSeesEveryChangeOfTheFile) {
    const auto hiveWith = [](const std::string& home) {
        return kHeader + "[HKEY_LOCAL_MACHINE\\" + kKey + "]\n\"JavaHome\"=\"" + home + "\"\n";
    };
    const auto javaHome = [] {
        RegistryKey key;
        if (openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key) != kErrorSuccess) return "<no key>"s;
        return queryString(key, "JavaHome");
    };
    writeFile("system.reg", hiveWith("/a"));
    {
        RegistryReadScope scope;
        EXPECT_EQ(javaHome(), "/a\0"s);

        RegistryKey writable;
        ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, writable), kErrorSuccess);
        ASSERT_EQ(setRegistryValue(writable, "JavaHome", kRegSz, "/b", 3), kErrorSuccess);
        EXPECT_EQ(javaHome(), "/b\0"s) << "this thread's own write";

        writeFile("system.reg.new", hiveWith("/c"));
        ASSERT_EQ(::rename(path("system.reg.new").c_str(), path("system.reg").c_str()), 0);
        EXPECT_EQ(javaHome(), "/c\0"s) << "another writer's file put in place";

        writeFile("system.reg", hiveWith("/longer"));
        EXPECT_EQ(javaHome(), "/longer\0"s) << "the file rewritten in place at another size";

        writeFile("system.reg", "not a registry file\n");
        EXPECT_EQ(javaHome(), "<no key>");
        writeFile("system.reg", hiveWith("/d"));
        EXPECT_EQ(javaHome(), "/d\0"s) << "a refused file mended";
    }
    // In place, at the same size and at once, with the old modification time put back: only
    // the scope's end makes sure of this one.
    struct stat before {};
    ASSERT_EQ(::stat(path("system.reg").c_str(), &before), 0);
    writeFile("system.reg", hiveWith("/e"));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("system.reg").c_str(), times, 0), 0);
    RegistryReadScope next;
    EXPECT_EQ(javaHome(), "/e\0"s);
}

}  // namespace
}  // namespace lmx::platform
