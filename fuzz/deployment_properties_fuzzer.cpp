// The deployment properties reader: any bytes as the content of the user's deployment
// properties file, read through the runtime selection against the in-memory platform, and the
// same bytes through the line reader and the value unescaping directly. Stops with abort()
// when an answer breaks what every file must give: terminated texts that fit their buffers,
// homes that name existing folders, one reading of the file, lines that put the text back
// together, and values that never grow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/buffer_sizes.h"
#include "config/deployment_properties.h"
#include "config/runtime_selection.h"
#include "config/user_folders.h"
#include "platform/fake/fake_platform.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_store.h"

namespace {

using lmx::kPathBufferSize;
using lmx::kPropertiesLineSize;
using lmx::kRuntimeTextSize;
using lmx::TextModeLineReader;

constexpr char kProfile[] = "/home/user";
constexpr char kPropertiesPath[] = "/home/user/Orvane/Java/Deployment/deployment.properties";
constexpr char kProductKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
constexpr char kPluginHome[] = "/opt/lumiox";
constexpr char kPluginHomeShort[] = "/opt/LUMIOX~1";

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// --- the machine -----------------------------------------------------------------------------

struct Machine {
    // Every answer that the runtime home may hold: the short form of a path that exists, or
    // nothing.
    std::set<std::string> possibleHomes;
    // Those of them that come from the plug-in home.
    std::set<std::string> pluginHomes;
};

void addPath(const std::string& path, const std::string& shortForm = "") {
    if (shortForm.empty()) {
        lmx::fake::addFile(path);
    } else {
        lmx::fake::setShortPath(path, shortForm);
    }
}

// A new machine: the file with the input as its content, a plug-in home (registered in the
// registry when withJavaHome), and runtimes whose path lines the seeds use: two with a client
// VM library, and three whose test fails (server library only, a folder in its place, a file
// that refuses to open).
void setUpMachine(const std::string& content, bool withJavaHome) {
    lmx::fake::reset();
    lmx::config::resetVersionCacheForTesting();
    lmx::fake::setEnv("USER_LMX_PROFILE", kProfile);
    lmx::fake::setFileContent(kPropertiesPath, content);

    addPath(kPluginHome, kPluginHomeShort);
    addPath(kPluginHomeShort);
    addPath(std::string(kPluginHomeShort) + "/jre");
    if (withJavaHome) {
        lmx::fake::registry(lmx::platform::Hive::LocalMachine)
            .setValue(kProductKey, "JavaHome", lmx::platform::RegistryValue::string(kPluginHome));
    }

    addPath("/opt/jre", "/opt/JRE~1");
    addPath("/opt/JRE~1");
    addPath("/opt/jre/lib/client/libjvm.so");
    addPath("/opt/jdk", "/opt/JDK~1");
    addPath("/opt/JDK~1");
    addPath("/opt/jdk/jre", "/opt/JDK~1/jre");
    addPath("/opt/jdk/lib/client/libjvm.so");
    addPath("/opt/server/lib/server/libjvm.so");
    addPath("/opt/server");
    lmx::fake::addFolder("/opt/odd/lib/client/libjvm.so");
    lmx::fake::setOpenRefused("/opt/locked/lib/client/libjvm.so");
}

Machine describeMachine() {
    Machine machine;
    machine.possibleHomes.insert("");
    const char* const kPaths[] = {kPluginHome, kPluginHomeShort, "/opt/LUMIOX~1/jre", "/opt/jre", "/opt/JRE~1",
                                  "/opt/jdk", "/opt/JDK~1", "/opt/jdk/jre", "/opt/server",
                                  "/opt/jre/lib/client/libjvm.so", "/opt/jdk/lib/client/libjvm.so",
                                  "/opt/server/lib/server/libjvm.so"};
    for (const char* path : kPaths) {
        char shortForm[kPathBufferSize];
        uint32_t length = lmx::platform::shortPathName(path, shortForm, sizeof shortForm);
        require(length > 0 && length < sizeof shortForm, "the machine's paths have short forms");
        machine.possibleHomes.insert(shortForm);
    }
    machine.pluginHomes = {kPluginHomeShort, std::string(kPluginHomeShort) + "/jre"};
    return machine;
}

// --- the runtime selection -------------------------------------------------------------------

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < part.size() && lower(text[at + i]) == part[i]) ++i;
        if (i == part.size()) return true;
    }
    return false;
}

// The buffer holds a terminated text: its NUL lies inside the buffer.
template <size_t N>
std::string terminatedText(const char (&buffer)[N], const char* what) {
    const void* end = std::memchr(buffer, '\0', N);
    require(end != nullptr, what);
    return std::string(buffer, static_cast<const char*>(end) - buffer);
}

template <size_t N>
void fillWithGarbage(char (&buffer)[N]) {
    std::memset(buffer, 'Z', N);
}

void checkSelection(const std::string& content, bool withJavaHome, unsigned firstQuestion) {
    setUpMachine(content, withJavaHome);
    static const Machine machine = describeMachine();

    lmx::RuntimeSelection selection;
    char home[kPathBufferSize];
    char args[kRuntimeTextSize];
    char pluginHome[kPathBufferSize];
    bool pluginHomeRead = false;
    // Whichever question comes first makes the selection; the answers must not depend on it.
    for (unsigned question = 0; question < 3; ++question) {
        switch ((firstQuestion + question) % 3) {
            case 0:
                fillWithGarbage(home);
                require(selection.GetRuntimeHome(home), "GetRuntimeHome answers true");
                break;
            case 1:
                fillWithGarbage(args);
                require(selection.GetRuntimeArgs(args), "GetRuntimeArgs answers true");
                break;
            case 2:
                fillWithGarbage(pluginHome);
                pluginHomeRead = selection.GetPluginHome(pluginHome);
                break;
        }
    }
    const std::string homeText = terminatedText(home, "the runtime home is terminated inside its buffer");
    const std::string argsText = terminatedText(args, "the runtime arguments are terminated inside their buffer");
    const std::string pluginHomeText = terminatedText(pluginHome, "the plug-in home is terminated inside its buffer");
    const bool jdk = selection.isJdk();

    require(pluginHomeRead == withJavaHome, "GetPluginHome answers whether JavaHome can be read");
    if (withJavaHome) require(pluginHomeText == kPluginHomeShort, "the plug-in home is JavaHome's short form");

    require(machine.possibleHomes.count(homeText) == 1, "the runtime home is an existing folder's short form or empty");
    if (!withJavaHome) {
        require(machine.pluginHomes.count(homeText) == 0, "without JavaHome the runtime home is not the plug-in home");
    }
    // A key ends at its "=", or at a NUL before it.
    auto hasKey = [&](const std::string& key) {
        return containsIgnoringCase(content, key + "=") || containsIgnoringCase(content, key + std::string(1, '\0'));
    };
    if (!argsText.empty()) require(hasKey("deployment.lumx.jre.1.6.0_04.args"), "runtime arguments come from an args line");
    if (jdk) require(hasKey("lumiox.jre.type"), "only a type line makes the runtime a JDK");

    // Made once: the same answers again, and the file was opened once and closed again.
    char again[kRuntimeTextSize];
    fillWithGarbage(again);
    selection.GetRuntimeArgs(again);
    require(argsText == again, "the runtime arguments stay the same");
    char homeAgain[kPathBufferSize];
    selection.GetRuntimeHome(homeAgain);
    require(homeText == homeAgain, "the runtime home stays the same");
    require(selection.isJdk() == jdk, "isJdk stays the same");
    require(lmx::fake::fileOpens(kPropertiesPath) == 1, "the properties file is read once");
    require(lmx::fake::filesOpenNow() == 0, "every file opened is closed again");
}

// --- the line reader and the unescaping, on the bytes themselves -------------------------------

struct Source {
    std::string_view bytes;
    size_t position = 0;
    // Read sizes, used in turn; an empty list reads as much as asked.
    std::vector<uint32_t> steps;
    size_t step = 0;
    // Reading at or past this position fails.
    size_t failAt = SIZE_MAX;
};

int64_t readSource(void* opaque, char* buffer, uint32_t size) {
    auto* source = static_cast<Source*>(opaque);
    if (source->position >= source->failAt) return -1;
    size_t count = source->bytes.size() - source->position;
    if (count > size) count = size;
    if (!source->steps.empty()) {
        uint32_t step = source->steps[source->step++ % source->steps.size()];
        if (count > step) count = step;
    }
    if (count > source->failAt - source->position) count = source->failAt - source->position;
    std::memcpy(buffer, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<int64_t>(count);
}

std::vector<std::string> readPieces(Source source) {
    TextModeLineReader reader(&readSource, &source);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.next(piece)) {
        require(piece.size() <= kPropertiesLineSize, "a line piece holds at most 2048 characters");
        require(piece.find('\n') == std::string_view::npos, "a line piece holds no line feed");
        pieces.emplace_back(piece);
    }
    return pieces;
}

// The text as text mode gives it: ended by the first Ctrl-Z, each CR LF read as LF.
std::string textModeContent(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    return text;
}

void checkLines(std::string_view bytes) {
    Source whole;
    whole.bytes = bytes;
    const std::vector<std::string> pieces = readPieces(whole);

    // Pieces put back together give the text: a full piece runs on into the next, every other
    // piece ended at a line feed or at the end.
    std::string joined;
    for (const std::string& piece : pieces) {
        joined += piece;
        if (piece.size() < kPropertiesLineSize) joined += '\n';
    }
    std::string expected = textModeContent(bytes);
    if (!expected.empty() && expected.back() != '\n' && pieces.back().size() < kPropertiesLineSize) expected += '\n';
    require(joined == expected, "the line pieces give back the text");

    // Where the reads end does not matter, a CR LF split between two reads included.
    Source trickle;
    trickle.bytes = bytes;
    trickle.steps = {1, 3, 2, 8192, 5, 4097, 7};
    require(readPieces(trickle) == pieces, "the lines do not depend on the read sizes");

    // A failed read ends the stream where it happens.
    Source failing;
    failing.bytes = bytes;
    failing.steps = {5};
    failing.failAt = bytes.size() / 2;
    Source prefix;
    prefix.bytes = bytes.substr(0, failing.failAt);
    require(readPieces(failing) == readPieces(prefix), "a failed read ends the stream");

    for (const std::string& piece : pieces) {
        std::string value = piece;
        lmx::UnescapeValue(value);
        require(value.size() <= piece.size(), "an unescaped value is never longer than the value as read");
        if (piece.find('\\') == std::string::npos) {
            require(value == piece, "a value without a backslash stays as read in the Latin-1 code page");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    checkLines(content);
    const unsigned firstQuestion = size == 0 ? 0 : data[size - 1];
    checkSelection(content, true, firstQuestion);
    checkSelection(content, false, firstQuestion + 1);
    return 0;
}
