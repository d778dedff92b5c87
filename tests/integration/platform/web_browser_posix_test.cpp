// The posix backend's web browser: a program of $BROWSER (else xdg-open) started without a
// shell, on the real system, with a recording script as the browser.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/desktop/desktop_shell.h"
#include "platform/web_browser.h"

namespace lmx::platform {
namespace {

constexpr uint32_t kWait = 10000;

class PosixBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lmx-browser-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Waits for the test's go-ahead (so a call that waited for the browser would show as a
        // browser that gave up), then writes each argument on a line of its own, so that a split
        // or joined address shows, and what it was given besides: descriptor 77, and the
        // blocked and ignored signals among the standard ones (the C library keeps two of the
        // real-time signals for itself).
        writeScript("browser",
                    "#!/bin/sh\n"
                    "dir=$(dirname \"$0\")\n"
                    "echo $$ > \"$dir/pid\"\n"
                    "i=0\n"
                    "while [ ! -e \"$dir/go\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                    "{ [ -e \"$dir/go\" ] || echo gave-up;\n"
                    "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done;\n"
                    "  [ -e /proc/$$/fd/77 ] && echo inherited;\n"
                    "  for f in SigBlk SigIgn; do\n"
                    "    v=$(sed -n \"s/^$f:[[:space:]]*//p\" /proc/$$/status); echo \"$f $((0x$v & 0x7fffffff))\";\n"
                    "  done; } > \"$dir/out.tmp\"\n"
                    "mv \"$dir/out.tmp\" \"$dir/out\"\n");
        writeScript("failing", "#!/bin/sh\nexit 3\n");
        const char* old = std::getenv("BROWSER");
        hadBrowser = old != nullptr;
        if (hadBrowser) oldBrowser = old;
        setenv("BROWSER", (dir + "/browser:" + dir + "/failing").c_str(), 1);
    }
    void TearDown() override {
        if (hadBrowser)
            setenv("BROWSER", oldBrowser.c_str(), 1);
        else
            unsetenv("BROWSER");
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    void writeScript(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }

    bool exists(const std::string& name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
    std::string read(const std::string& name) const {
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Lets the browser go on and answers what it wrote; the browser's process is gone and
    // collected by then.
    std::string browserOutput() {
        std::ofstream(dir + "/go").close();
        if (!desktop::waitUntil([&] { return exists("out"); }, kWait)) return "no output";
        const pid_t browser = static_cast<pid_t>(std::atoi(read("pid").c_str()));
        // A process that ended but was not collected still answers kill.
        EXPECT_TRUE(desktop::waitUntil([&] { return kill(browser, 0) != 0 && errno == ESRCH; }, kWait))
            << "the browser's exit was never collected";
        std::string output = read("out");
        std::remove((dir + "/go").c_str());
        std::remove((dir + "/out").c_str());
        std::remove((dir + "/pid").c_str());
        return output;
    }

    std::string dir;
    bool hadBrowser = false;
    std::string oldBrowser;
};

constexpr char kDefaultSignals[] = "SigBlk 0\nSigIgn 0\n";

TEST_F(PosixBrowserTest, TheFirstBrowserGetsTheAddressAsItsOneArgumentAndIsNotWaitedFor) {
    // Blanks, quotes and shell characters reach the program as they are: no shell reads them.
    const char address[] = "https://www.example.org/a b?q='x'&r=$(id);`id`";
    EXPECT_TRUE(openInBrowser(address));
    EXPECT_EQ(browserOutput(), std::string(address) + "\n" + kDefaultSignals);
    EXPECT_TRUE(openInBrowser("HTTP://example.org/"));
    EXPECT_EQ(browserOutput(), std::string("HTTP://example.org/\n") + kDefaultSignals);
}

TEST_F(PosixBrowserTest, TheBrowserGetsNoneOfTheCallersDescriptorsMaskOrIgnoredSignals) {
    // A descriptor of this process that is not closed on exec, an ignored signal and a blocked
    // one, as a VM's thread may have them.
    int null = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(null, 77), 77);
    close(null);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &ignore, &previous), 0);
    sigset_t blocked;
    sigset_t oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);

    const bool opened = openInBrowser("https://example.org/");

    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGUSR1, &previous, nullptr);
    close(77);
    EXPECT_TRUE(opened);
    EXPECT_EQ(browserOutput(), std::string("https://example.org/\n") + kDefaultSignals);
}

TEST_F(PosixBrowserTest, OnlyABrowserThatCannotStartIsAFailedNavigation) {
    // The browser's own exit status is its business: it was started, and that is all.
    setenv("BROWSER", (dir + "/failing").c_str(), 1);
    EXPECT_TRUE(openInBrowser("https://example.org/"));
    for (const std::string& program : {dir + "/missing", dir, dir + "/not-executable"}) {
        SCOPED_TRACE(program);
        std::ofstream(dir + "/not-executable") << "#!/bin/sh\nexit 0\n";
        setenv("BROWSER", program.c_str(), 1);
        EXPECT_FALSE(openInBrowser("https://example.org/"));
    }
    EXPECT_FALSE(openInBrowser(nullptr));
}

}  // namespace
}  // namespace lmx::platform
