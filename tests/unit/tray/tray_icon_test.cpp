// The tray icon wrapper against the in-memory desktop: the records the shell receives for each
// request, how the texts are cut, and when the balloon goes with a request.
#include "tray/tray_icon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop_shell.h"
#include "platform/notification_area.h"
#include "platform/window.h"
#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

using desktop::EventKind;
using platform::WindowHandle;

constexpr char kClassName[] = "Lmx Tray Icon Test";
constexpr uint32_t kCallback = 3005;
constexpr uint32_t kBasicFlags = platform::kNifMessage | platform::kNifIcon;
const platform::IconHandle kIcon = reinterpret_cast<platform::IconHandle>(0x7710);

intptr_t LMX_STDCALL plainProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    return platform::defaultWindowProcedure(window, message, first, second);
}

template <size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// A text of that length whose every position shows where a cut fell.
std::string pattern(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

class TrayIconTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(platform::registerWindowClass(kClassName, nullptr, &plainProcedure));
        // The icon's window belongs to this thread; the shell accepts icons only for a window
        // that exists.
        window = platform::createOverlappedWindow(kClassName, "Tray Icon Test", nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window != nullptr) platform::destroyWindow(window);
        PlatformTest::TearDown();
    }

    // The requests that reached the shell since the sequence, oldest first.
    std::vector<desktop::Event> requests(uint64_t after) {
        std::vector<desktop::Event> found;
        for (const desktop::Event& event : desktop::events(after))
            if (event.kind != EventKind::BalloonShown) found.push_back(event);
        return found;
    }

    WindowHandle window = nullptr;
};

TEST_F(TrayIconTest, TextsAreCutToTheirBuffersInEveryRecord) {
    const std::string kTip = pattern(200);
    const std::string kTitle = pattern(70);
    const std::string kText = pattern(300);
    TrayIcon icon(window, kCallback);
    ASSERT_TRUE(icon.add(kIcon, kTip.c_str(), kTitle.c_str(), kText.c_str(), 7));
    ASSERT_TRUE(icon.repeatBalloon());

    std::vector<desktop::Event> sent = requests(0);
    ASSERT_EQ(sent.size(), 2u);
    const platform::NotifyIconRecord& add = sent[0].record;
    EXPECT_EQ(sent[0].kind, EventKind::IconAdd);
    EXPECT_EQ(add.window, window);
    EXPECT_EQ(add.iconId, 7u);
    EXPECT_EQ(add.callbackMessage, kCallback);
    EXPECT_EQ(add.icon, kIcon);
    EXPECT_EQ(add.flags, kBasicFlags | platform::kNifTip);
    EXPECT_EQ(field(add.tip), kTip.substr(0, 127));
    EXPECT_EQ(field(add.infoTitle), "");
    EXPECT_EQ(field(add.info), "");
    EXPECT_EQ(add.timeout, 0u);

    const platform::NotifyIconRecord& modify = sent[1].record;
    EXPECT_EQ(sent[1].kind, EventKind::IconModify);
    EXPECT_EQ(modify.flags, kBasicFlags | platform::kNifTip | platform::kNifInfo);
    EXPECT_EQ(modify.timeout, 15000u);
    EXPECT_EQ(field(modify.tip), kTip.substr(0, 127));
    EXPECT_EQ(field(modify.infoTitle), kTitle.substr(0, 63));
    EXPECT_EQ(field(modify.info), kText.substr(0, 255));
    EXPECT_EQ(modify.state, 0u);
    EXPECT_EQ(modify.stateMask, 0u);
    EXPECT_EQ(modify.infoFlags, 0u);

    desktop::IconInfo shown;
    ASSERT_TRUE(desktop::findNotificationIcon(window, 7, shown));
    EXPECT_EQ(shown.tip, kTip.substr(0, 127));
    EXPECT_EQ(shown.balloonTitle, kTitle.substr(0, 63));
    EXPECT_EQ(shown.balloonText, kText.substr(0, 255));
    EXPECT_TRUE(shown.balloonShowing);
}

TEST_F(TrayIconTest, AddNeverCarriesTheBalloonAndAModifyCarriesItOnlyWithTitleAndText) {
    struct Case {
        const char* name;
        const char* tip;
        const char* title;
        const char* text;
        uint32_t addFlags;
        uint32_t modifyFlags;
    };
    const Case kCases[] = {
        {"all texts", "Quorvane", "Quorvane", "Visit us", 0x07, 0x17},
        {"no tip", "", "Quorvane", "Visit us", 0x03, 0x13},
        {"null tip", nullptr, "Quorvane", "Visit us", 0x03, 0x13},
        {"no title", "Quorvane", "", "Visit us", 0x07, 0x07},
        {"no text", "Quorvane", "Quorvane", "", 0x07, 0x07},
        {"no texts at all", nullptr, nullptr, nullptr, 0x03, 0x03},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        uint64_t before = desktop::lastEventSequence();
        {
            TrayIcon icon(window, kCallback);
            icon.add(kIcon, c.tip, c.title, c.text, 0);
            icon.repeatBalloon();
        }
        std::vector<desktop::Event> sent = requests(before);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].kind, EventKind::IconAdd);
        EXPECT_EQ(sent[0].record.flags, c.addFlags);
        EXPECT_EQ(field(sent[0].record.info), "");
        EXPECT_EQ(sent[1].kind, EventKind::IconModify);
        EXPECT_EQ(sent[1].record.flags, c.modifyFlags);
        EXPECT_EQ(sent[1].record.timeout, (c.modifyFlags & platform::kNifInfo) != 0 ? 15000u : 0u);
        // The destructor takes the icon away, with the balloon fields as a modify carries them.
        EXPECT_EQ(sent[2].kind, EventKind::IconDelete);
        EXPECT_TRUE(sent[2].accepted);
        EXPECT_EQ(sent[2].record.flags, c.modifyFlags);
        EXPECT_TRUE(desktop::notificationIcons().empty());
    }
}

TEST_F(TrayIconTest, NullTextsKeepTheEarlierOnesAndEachRequestAnswersAsTheShellDoes) {
    TrayIcon icon(window, kCallback);
    EXPECT_FALSE(icon.remove()) << "not added yet";
    ASSERT_TRUE(icon.add(kIcon, "tip", "title", "text", 0));
    EXPECT_FALSE(icon.add(kIcon, "tip", "title", "text", 0)) << "added once per identifier";
    uint64_t before = desktop::lastEventSequence();
    EXPECT_TRUE(icon.showBalloon(nullptr, nullptr, "new text"));
    std::vector<desktop::Event> sent = requests(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0].record.tip), "tip");
    EXPECT_EQ(field(sent[0].record.infoTitle), "title");
    EXPECT_EQ(field(sent[0].record.info), "new text");

    EXPECT_TRUE(icon.remove());
    EXPECT_TRUE(desktop::notificationIcons().empty());
    EXPECT_FALSE(icon.remove()) << "already gone";
    EXPECT_FALSE(icon.repeatBalloon()) << "no icon to modify";
}

}  // namespace
}  // namespace lmx::testing
