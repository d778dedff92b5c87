// The posix backend's web browser: a program of $BROWSER (else xdg-open) started without a
// shell, on the real system, with a recording script as the browser.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/web_browser.h"

namespace lmx::platform {
namespace {

class PosixBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lmx-browser-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        record = dir + "/record";
        // Writes each argument on a line of its own, so that a split or joined address shows.
        writeScript("browser", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n");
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

    std::string recorded() const {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
    std::string record;
    bool hadBrowser = false;
    std::string oldBrowser;
};

TEST_F(PosixBrowserTest, TheFirstBrowserGetsTheAddressAsItsOneArgument) {
    // Blanks, quotes and shell characters reach the program as they are: no shell reads them.
    const char address[] = "https://www.example.org/a b?q='x'&r=$(id);`id`";
    EXPECT_TRUE(openInBrowser(address));
    EXPECT_EQ(recorded(), std::string(address) + "\n");
    EXPECT_TRUE(openInBrowser("HTTP://example.org/"));
    EXPECT_EQ(recorded(), std::string(address) + "\nHTTP://example.org/\n");
}

TEST_F(PosixBrowserTest, AddressesThatAreNoWebPagesNeverReachTheProgram) {
    for (const char* address : {"file:///etc/passwd", "-h", "--help=https://x", "mailto:a@b", "https://", "",
                                "/tmp/x.desktop", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(openInBrowser(address));
    }
    EXPECT_FALSE(openInBrowser(nullptr));
    EXPECT_EQ(recorded(), "");
}

TEST_F(PosixBrowserTest, AFailingOrMissingProgramIsAFailedNavigation) {
    setenv("BROWSER", (dir + "/failing").c_str(), 1);
    EXPECT_FALSE(openInBrowser("https://example.org/"));
    setenv("BROWSER", (dir + "/missing").c_str(), 1);
    EXPECT_FALSE(openInBrowser("https://example.org/"));
}

}  // namespace
}  // namespace lmx::platform
