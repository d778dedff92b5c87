// The posix backend's desktop, liblmxdesktop.so, on the real system: one desktop for every
// module of the process, the library's icon, and programs started without a shell.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/desktop/desktop_shell.h"
#include "platform/shell_execute.h"
#include "platform/window.h"

namespace lmx::platform {
namespace {

constexpr uint32_t kWait = 10000;

std::string fileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

TEST(PosixDesktopTest, TheDesktopIsOneLibraryThatEveryModuleShares) {
    // The window functions this program calls are those of the desktop library, not a copy.
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&createOverlappedWindow), &where), 0);
    EXPECT_EQ(fileName(where.dli_fname), "liblmxdesktop.so");

    // A module with its own copy of the backend makes a window, an icon and a menu ...
    desktop::claimShell();
    void* module = dlopen(LMX_DESKTOP_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto start = reinterpret_cast<void* (*)()>(dlsym(module, "lmxModuleStart"));
    auto lastCommand = reinterpret_cast<uint32_t (*)()>(dlsym(module, "lmxModuleLastCommand"));
    auto stop = reinterpret_cast<void (*)()>(dlsym(module, "lmxModuleStop"));
    ASSERT_TRUE(start != nullptr && lastCommand != nullptr && stop != nullptr);
    WindowHandle window = start();
    ASSERT_NE(window, nullptr);

    // ... which this program sees and drives through the shell's side.
    EXPECT_EQ(findWindow("Lmx Desktop Test Module", "Module Window"), window);
    EXPECT_NE(windowThread(window), 0u);
    EXPECT_NE(windowThread(window), currentThread());
    desktop::IconInfo icon{};
    ASSERT_TRUE(desktop::findNotificationIcon(window, 0, icon));
    EXPECT_EQ(icon.tip, "From the module");
    EXPECT_EQ(icon.callbackMessage, 3005u);
    EXPECT_NE(icon.icon, nullptr);

    desktop::MenuSnapshot seen{};
    desktop::setMenuChooser([&](const desktop::MenuSnapshot& menu) {
        seen = menu;
        return 42u;
    });
    desktop::setCursorPosition({900, 750});
    ASSERT_TRUE(desktop::deliverIconNotification(icon.window, icon.id, kWmRButtonUp));
    EXPECT_TRUE(desktop::waitUntil([&] { return lastCommand() == 42; }, kWait));
    desktop::setMenuChooser(nullptr);
    ASSERT_EQ(seen.items.size(), 3u);
    EXPECT_EQ(seen.items[0].text, "&First");
    EXPECT_TRUE(seen.items[0].isDefault);
    EXPECT_TRUE(seen.items[1].separator);
    EXPECT_EQ(seen.x, 900);
    EXPECT_EQ(seen.y, 750);
    EXPECT_EQ(seen.thread, windowThread(window));

    stop();
    EXPECT_EQ(findWindow("Lmx Desktop Test Module", nullptr), nullptr);
    EXPECT_FALSE(desktop::findNotificationIcon(window, 0, icon));
    dlclose(module);
}

TEST(PosixDesktopTest, TheLibrarysIconHasOneSharedHandle) {
    ModuleHandle self = dlopen(nullptr, RTLD_NOW);
    IconHandle icon = loadSharedIcon(self, 3001);
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(loadSharedIcon(self, 3001), icon);
    EXPECT_EQ(loadSharedIcon(self, 3002), nullptr);
}

class PosixShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lmx-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        program = dir + "/program";
        // Waits for the test's go-ahead (so a start that waited for the program would show as
        // a program that gave up), then writes its argument count and arguments, and whether
        // it got the test's descriptor 77.
        std::ofstream(program) << "#!/bin/sh\n"
                                  "dir=$(dirname \"$0\")\n"
                                  "i=0\n"
                                  "while [ ! -e \"$dir/go\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                  "[ -e \"$dir/go\" ] || echo gave-up > \"$dir/out.tmp\"\n"
                                  "{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                                  " [ -e /proc/$$/fd/77 ] && echo inherited; } >> \"$dir/out.tmp\"\n"
                                  "mv \"$dir/out.tmp\" \"$dir/out\"\n";
        ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    bool exists(const std::string& name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
    std::string read(const std::string& name) const {
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
    std::string program;
};

// Children of this process that ended and were never collected.
int zombieChildren() {
    int zombies = 0;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return -1;
    while (dirent* entry = readdir(processes)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold blanks, so read after its last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state == 'Z') ++zombies;
    }
    closedir(processes);
    return zombies;
}

TEST_F(PosixShellExecuteTest, TheProgramGetsTheParametersAsOneArgumentAndIsNotWaitedFor) {
    struct Case {
        const char* parameters;
        const char* output;
    };
    const Case kCases[] = {
        {"a b 'c' $(id) `id` \"d\"", "1\na b 'c' $(id) `id` \"d\"\n"},
        {"", "0\n"},
        {"-h", "1\n-h\n"},
    };
    // A descriptor of this process that is not closed on exec: the program must not get it.
    int null = open("/dev/null", O_RDONLY);
    int inheritable = dup2(null, 77);
    close(null);
    ASSERT_EQ(inheritable, 77);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.parameters);
        uint64_t before = desktop::lastEventSequence();
        ASSERT_TRUE(shellExecute(program.c_str(), c.parameters, kSwShow));
        EXPECT_FALSE(exists("out"));
        std::ofstream(dir + "/go").close();
        ASSERT_TRUE(desktop::waitUntil([&] { return exists("out"); }, kWait));
        EXPECT_EQ(read("out"), c.output);
        desktop::Event started{};
        ASSERT_TRUE(desktop::waitForEvent(desktop::EventKind::ProgramStarted, before, 0, &started));
        EXPECT_EQ(started.program.file, program);
        EXPECT_EQ(started.program.parameters, c.parameters);
        EXPECT_TRUE(started.program.started);
        std::remove((dir + "/go").c_str());
        std::remove((dir + "/out").c_str());
    }
    close(inheritable);
    // Each ended program is collected without anyone waiting for it.
    EXPECT_TRUE(desktop::waitUntil([] { return zombieChildren() == 0; }, kWait));
}

TEST_F(PosixShellExecuteTest, AProgramThatCannotStartIsAFailure) {
    ASSERT_EQ(chmod(program.c_str(), 0600), 0);
    for (const std::string& file : {dir + "/missing", program, std::string()}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(shellExecute(file.c_str(), "", kSwShow));
    }
    EXPECT_FALSE(shellExecute(nullptr, "", kSwShow));
}

}  // namespace
}  // namespace lmx::platform
