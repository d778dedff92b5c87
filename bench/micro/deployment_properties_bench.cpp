// The deployment properties file read as the launcher reads it: a new runtime selection makes
// its one pass over the file on its first question. The files are of 1,000 to 100,000 lines,
// mostly other settings and comments, with the five keys the library reads spread among them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench_fixtures.h"
#include "config/buffer_sizes.h"
#include "config/runtime_selection.h"

namespace lmx::bench {

namespace {

constexpr char kRuntimeArgs[] = "-Xmx512m -Dapplet.debug=true";

// The lines a Java side writes: its header comment, settings of everything the plug-in has,
// paths with the properties escapes, and now and then a comment or a blank line.
std::string unrelatedLine(int i) {
    char line[256];
    switch (i % 10) {
        case 0: std::snprintf(line, sizeof line, "#deployment settings, group %d", i); break;
        case 1: std::snprintf(line, sizeof line, "deployment.javaws.shortcut.%d=ALWAYS", i); break;
        case 2:
            std::snprintf(line, sizeof line, "deployment.user.cachedir.%d=C\\:\\\\Users\\\\user\\\\cache\\\\%d", i, i);
            break;
        case 3: std::snprintf(line, sizeof line, "deployment.security.level.%d=MEDIUM", i); break;
        case 4:
            std::snprintf(line, sizeof line, "deployment.proxy.http.host.%d=proxy%d.example.org", i, i % 17);
            break;
        case 5: std::snprintf(line, sizeof line, "deployment.console.startup.mode.%d=HIDE", i); break;
        case 6: std::snprintf(line, sizeof line, "deployment.browser.path.%d=/usr/bin/firefox", i); break;
        case 7:
            std::snprintf(line, sizeof line, "deployment.applet.title.%d=R\\u00e9sum\\u00e9 viewer %d", i, i);
            break;
        case 8: std::snprintf(line, sizeof line, "deployment.cache.max.size.%d=%d", i, 1000 + i); break;
        default: line[0] = '\0'; break;  // a blank line
    }
    return line;
}

// The file of the given number of lines; the runtime's keys sit at a sixth, two sixths, ...
// of it. The architecture and system lines name the ones that let the reading go on.
std::string propertiesText(int lines, const std::string& runtimeFolder) {
    const std::string keys[] = {
        "deployment.lumx.jre.1.6.0_04.path=" + runtimeFolder,
        std::string("deployment.lumx.jre.1.6.0_04.args=") + kRuntimeArgs,
        "lumiox.jre.type=JDK",
        "deployment.lumx.jre.1.6.0_04.osarch=x86",
        "deployment.lumx.jre.1.6.0_04.osname=Windows",
    };
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 48);
    int nextKey = 0;
    for (int i = 0; i < lines; ++i) {
        if (nextKey < 5 && i == (nextKey + 1) * lines / 6) {
            text += keys[nextKey++];
        } else {
            text += unrelatedLine(i);
        }
        text += '\n';
    }
    return text;
}

// A JDK folder that the path key names: it holds the client VM library (an empty file serves:
// it is only opened) and the jre folder that becomes the runtime.
const std::string& runtimeFolder() {
    static const std::string folder = [] {
        std::string made = makeFolder("properties/jdk");
        makeFolder("properties/jdk/jre");
        writeFile(made + "/lib/client/libjvm.so", "");
        return made;
    }();
    return folder;
}

// The profile folder ("USER_LMX_PROFILE") whose deployment properties file has that many lines.
const std::string& profileFolder(int lines) {
    static std::map<int, std::string> folders;
    auto found = folders.find(lines);
    if (found != folders.end()) return found->second;
    std::string folder = makeFolder("properties/profile-" + std::to_string(lines));
    writeFile(folder + "/Orvane/Java/Deployment/deployment.properties", propertiesText(lines, runtimeFolder()));
    return folders.emplace(lines, folder).first->second;
}

void deploymentPropertiesRead(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    setEnv("USER_LMX_PROFILE", profileFolder(lines));
    {
        RuntimeSelection selection;
        char args[kRuntimeTextSize];
        selection.GetRuntimeArgs(args);
        char home[kPathBufferSize];
        selection.GetRuntimeHome(home);
        // All five keys must have been reached: the arguments, the JDK and its jre folder.
        if (std::strcmp(args, kRuntimeArgs) != 0 || !selection.isJdk() ||
            std::string(home).find("/jre") == std::string::npos) {
            state.SkipWithError("the file's runtime keys were not all read");
            return;
        }
    }
    for (auto _ : state) {
        RuntimeSelection selection;
        char args[kRuntimeTextSize];
        selection.GetRuntimeArgs(args);
        benchmark::DoNotOptimize(args);
    }
    state.SetComplexityN(lines);
}

}  // namespace

// 1,000, 10,000 and 100,000 lines.
BENCHMARK(deploymentPropertiesRead)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oAuto);

}  // namespace lmx::bench
