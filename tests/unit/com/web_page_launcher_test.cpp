#include "com/web_page_launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

using Requests = std::vector<std::string>;

using WebPageLauncherTest = PlatformTest;

TEST_F(WebPageLauncherTest, NullAddressLeavesComAlone) {
    WebPageLauncher::OpenWebPage(nullptr);
    EXPECT_EQ(fake::comInitializations(), 0);
    EXPECT_EQ(fake::comUninitializations(), 0);
    EXPECT_TRUE(fake::browserRequests().empty());
    EXPECT_TRUE(fake::messageBoxes().empty());
}

TEST_F(WebPageLauncherTest, ComIsBalancedOnEveryWayThroughAndAFailedInitialisationOpensNothing) {
    constexpr int32_t kSOk = 0;
    constexpr int32_t kSFalse = 1;  // COM already initialised on the thread
    constexpr int32_t kChangedMode = static_cast<int32_t>(0x80010106);  // multithreaded already
    constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
    struct Case {
        const char* name;
        int32_t comResult;
        bool browserOpens;
        bool opened;  // the address reached the browser
        int uninitializations;
    };
    const Case kCases[] = {
        {"first initialisation", kSOk, true, true, 1},
        {"already initialised", kSFalse, true, true, 1},
        {"browser fails", kSOk, false, true, 1},
        {"browser fails, already initialised", kSFalse, false, true, 1},
        {"multithreaded apartment", kChangedMode, true, false, 0},
        {"initialisation out of memory", kOutOfMemory, true, false, 0},
    };
    const char kAddress[] = "http://www.orvane.com/";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::setComInitializeResult(c.comResult);
        fake::setBrowserResult(c.browserOpens);
        WebPageLauncher::OpenWebPage(kAddress);
        EXPECT_EQ(fake::comInitializations(), 1);
        EXPECT_EQ(fake::comUninitializations(), c.uninitializations);
        EXPECT_EQ(fake::browserRequests(), c.opened ? Requests{kAddress} : Requests{});
        // Failures are silent.
        EXPECT_TRUE(fake::messageBoxes().empty());
    }
}

TEST_F(WebPageLauncherTest, OnlyHttpAndHttpsPagesReachTheBrowser) {
    // Java code can hand any text to the launcher: none of these may reach a browser, which
    // would open a local file, run a script, or read the text as an option.
    const char* const kRefused[] = {
        "file:///etc/passwd", "file://C:/Windows/win.ini", "javascript:alert(1)", "mailto:a@b", "-h",
        "--help=https://x", "https://", "http:", "", "/tmp/x.desktop", "C:\\x.exe", " https://example.org/",
        "httpx://example.org/",
    };
    for (const char* address : kRefused) {
        SCOPED_TRACE(address);
        SetUp();
        WebPageLauncher::OpenWebPage(address);
        EXPECT_TRUE(fake::browserRequests().empty());
        EXPECT_EQ(fake::comInitializations(), 0) << "COM is not touched for a refused address";
    }
    for (const char* address : {"http://example.org/", "HTTPS://example.org/", "hTtP://x"}) {
        SCOPED_TRACE(address);
        SetUp();
        WebPageLauncher::OpenWebPage(address);
        EXPECT_EQ(fake::browserRequests(), Requests{address});
    }
}

TEST_F(WebPageLauncherTest, AddressReachesTheBrowserAsItsBytesStand) {
    // The conversion from the system code page is the browser side's; no byte is changed or
    // dropped on the way.
    const std::string kAddresses[] = {
        "http://www.orvane.com/download?lang=en&v=1.6.0_04#top",
        "http://h/caf\xE9",
    };
    for (const std::string& address : kAddresses) {
        SCOPED_TRACE(address);
        SetUp();
        WebPageLauncher::OpenWebPage(address.c_str());
        EXPECT_EQ(fake::browserRequests(), Requests{address});
    }
}

}  // namespace
}  // namespace lmx::testing
