/*
 * Checks how a failed step turns into text for the user. Raising a message throws its filled-in
 * text, runReportingFailure catches it and answers false with that text, and show puts a text into
 * a message box.
 */
#include "vmhost/message_texts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/platform_fixture.h"
#include "vmhost/messages.h"

namespace lmx::testing {
namespace {

class MessageTextsTest : public PlatformTest {
protected:
    MessageTexts messages;
};

TEST_F(MessageTextsTest, RaisedMessageFillsItsArgumentAndIsCutToItsBuffer) {
    struct Case {
        const char* name;
        std::string argument;
        std::string shown;
    };
    const std::string prefix = "The Java Runtime Environment cannot be loaded from <";
    const std::string longArgument(2000, 'a');
    // The prefix has 52 characters, so the long case keeps 971 of the 2000 letters and loses the
    // closing bracket: 52 + 971 = 1023.
    const Case kCases[] = {
        {"short", "/x/libjvm.so", prefix + "/x/libjvm.so>"},
        {"longer than the message", longArgument, (prefix + longArgument).substr(0, 1023)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        EXPECT_FALSE(runReportingFailure(messages, failure, [&] {
            messages.raise(messages::kRuntimeCannotBeLoadedFrom, c.argument.c_str());
        }));
        EXPECT_EQ(failure, c.shown);
    }
}

// The one way a failed step becomes the user's text: its own message, the runtime's message
// when memory ran out, and nothing at all for other exceptions, which are not the start's.
TEST_F(MessageTextsTest, FailuresBecomeTheUsersTextAndOtherExceptionsPass) {
    // A recognisable value, to show that a successful run leaves the caller's string alone.
    std::string failure = "untouched";
    EXPECT_TRUE(runReportingFailure(messages, failure, [] {}));
    EXPECT_EQ(failure, "untouched");

    EXPECT_FALSE(runReportingFailure(messages, failure, [] { throw JavaVMException("its own text"); }));
    EXPECT_EQ(failure, "its own text");

    EXPECT_FALSE(runReportingFailure(messages, failure, [] { throw std::bad_alloc(); }));
    EXPECT_EQ(failure, "The Java Runtime Environment cannot be loaded");

    EXPECT_THROW(runReportingFailure(messages, failure, [] { throw std::runtime_error("not ours"); }),
                 std::runtime_error);
    // Still the text of the out-of-memory case: an exception that passes through writes nothing.
    EXPECT_EQ(failure, "The Java Runtime Environment cannot be loaded");
}

TEST_F(MessageTextsTest, ShowsTextsInTheUsersLanguageUnderTheFatalErrorTitle) {
    // The fixture built messages before this call, so the language must take effect on an existing
    // object.
    fake::setLanguage("de");
    messages.show("text");
    ASSERT_EQ(fake::messageBoxes().size(), 1u);
    EXPECT_EQ(fake::messageBoxes()[0].text, "text");
    EXPECT_EQ(fake::messageBoxes()[0].title, messages.text(messages::kFatalErrorTitle));
    // Without this check, the comparison above would also pass if both sides fell back to English.
    EXPECT_NE(fake::messageBoxes()[0].title, "Lumiox(TM) Fatal Error");
    EXPECT_FALSE(fake::messageBoxes()[0].title.empty());
    EXPECT_EQ(fake::messageBoxes()[0].flags, 0x00010000u);
}

}  // namespace
}  // namespace lmx::testing
