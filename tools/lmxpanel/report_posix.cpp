// The Linux body of report.h: a program here always has its standard streams, so the text goes
// there.
#include "report.h"

#include <cstdio>

namespace lmxpanel {

void showText(const std::string& text, Severity severity) {
    std::FILE* stream = severity == Severity::Error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace lmxpanel
