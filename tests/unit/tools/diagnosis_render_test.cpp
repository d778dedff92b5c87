// The diagnosis in its two forms: the verdict leads the text, and the JSON form carries every
// text as valid JSON whatever characters it holds.
#include <gtest/gtest.h>

#include <string>

#include "diagnosis/diagnosis.h"
#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

using diagnosis::Report;

Report reportWith(const std::string& optionText) {
    Report report;
    report.optionsBuilt = true;
    report.options.push_back({optionText, OptionObserver::Source::UserOption, "user option"});
    return report;
}

class DiagnosisRenderTest : public PlatformTest {};

TEST_F(DiagnosisRenderTest, JsonEscapesWhatJsonForbidsInStrings) {
    struct Case {
        const char* name;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"quotes and backslashes", "-Dpath=\"C:\\x\"", "\"-Dpath=\\\"C:\\\\x\\\"\""},
        {"line ends and tabs", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {"other control characters", std::string("a\x01z\x1f", 4), "\"a\\u0001z\\u001f\""},
        // The fake's code page is Latin-1: JSON gets the character in UTF-8.
        {"a character beyond ASCII", "-Dname=Ren\xE9", "\"-Dname=Ren\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = diagnosis::renderJson(reportWith(c.text));
        EXPECT_NE(json.find("\"text\":" + c.json + ",\"source\":\"user-option\""), std::string::npos) << json;
    }
}

TEST_F(DiagnosisRenderTest, TextLeadsWithTheVerdictAndJsonGivesItFirst) {
    Report report = reportWith("-Xmx64m");
    report.wouldStart = false;
    report.reason = "The Java Runtime Environment cannot be loaded";
    const std::string text = diagnosis::renderText(report);
    EXPECT_EQ(text.rfind("The Java VM would not start: The Java Runtime Environment cannot be loaded\n", 0), 0u)
        << text;
    EXPECT_EQ(diagnosis::renderJson(report).rfind(
                  "{\"wouldStart\":false,\"reason\":\"The Java Runtime Environment cannot be loaded\",", 0),
              0u);
    report.wouldStart = true;
    EXPECT_EQ(diagnosis::renderText(report).rfind("The Java VM would start.\n", 0), 0u);
}

}  // namespace
}  // namespace lmx::testing
