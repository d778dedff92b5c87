// Where the control panel's text reaches the user. A program started from the tray menu has no
// console and so no visible standard output: there the text is shown in a message box instead.
// One body per build (report_posix.cpp, report_win32.cpp), chosen by CMake.
#pragma once

#include <string>

namespace lmxpanel {

enum class Severity {
    Information,  // the report: standard output, or an information box
    Warning,      // a report whose request could not be carried out: standard output, or a warning box
    Error,        // a wrong command line: standard error, or an error box
};

// Shows the text, which ends with a line feed, and returns once the user can have seen it (on
// win32 without a console: once the message box is closed).
void showText(const std::string& text, Severity severity);

}  // namespace lmxpanel
