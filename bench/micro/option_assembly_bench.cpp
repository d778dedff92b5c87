// The whole VM option list as the launcher builds it just before JNI_CreateJavaVM, with user
// option texts in "_LMX_VM_OPTIONS" from 64 characters up to the longest the variable takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "bench_fixtures.h"
#include "config/buffer_sizes.h"
#include "jni/plugin_exception.h"
#include "config/runtime_selection.h"
#include "vmhost/option_assembly.h"

namespace lmx::bench {

namespace {

// The option assembly, reached as a start reaches it.
class AssemblingLauncher {
public:
    // A start chooses the runtime (putting it on PATH) before it builds the options.
    void selectRuntime() {
        char home[kPathBufferSize];
        runtime_.GetRuntimeHome(home);
    }
    // The entries, taken out of the list as the VM call takes them.
    std::vector<std::string> assemble() { return OptionAssembly(runtime_).assemble().list.takeAll(); }

private:
    RuntimeSelection runtime_;
};

// What users put in the variable: properties, heap and stack sizes in new and old spellings,
// old VM choices that are dropped, and values with blanks that join the option before them.
constexpr const char* kUserOptionWords[] = {
    "-Dapplet.debug=true",
    "-mx128m",
    "-Djava.security.policy=/home/user/applet.policy",
    "-ms32m",
    "-Dname=a", "b", "c",
    "-Xss1m",
    "-client",
    "-Dsun.net.client.defaultConnectTimeout=30000",
    "-ss512k",
    "-Dhttp.proxyHost=proxy.example.org",
    "-Dhttp.proxyPort=3128",
    "-oss2m",
    "-Xmx256m",
    "-Dapplet.title=Quarterly", "sales", "report",
    "-Dfile.encoding=UTF-8",
    "-server",
    "-Dsun.java2d.noddraw=true",
};

// A text of exactly the given length, the words above over and over.
std::string userOptionText(size_t length) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i) {
        if (!text.empty()) text += ' ';
        text += kUserOptionWords[i % (sizeof kUserOptionWords / sizeof kUserOptionWords[0])];
    }
    text.resize(length);
    // A cut that ends on a blank would leave the text shorter than asked once split.
    if (text.back() == ' ') text.back() = 'x';
    return text;
}

// The plug-in home (the registry's "JavaHome") and a profile folder without a deployment
// properties file, so that the plug-in home is the runtime as well.
struct AssemblyFixture {
    std::string registryFolder;
    std::string profileFolder;
};

const AssemblyFixture& assemblyFixture() {
    static const AssemblyFixture fixture = [] {
        AssemblyFixture made;
        std::string home = makeFolder("assembly/plugin-home");
        makeFolder("assembly/plugin-home/lib");
        made.registryFolder = makeFolder("assembly/registry");
        writeFile(made.registryFolder + "/system.reg", systemRegistryText(1, home));
        made.profileFolder = makeFolder("assembly/profile");
        return made;
    }();
    return fixture;
}

// Why the assembled list is not the one expected, or empty when it is.
std::string checkOptions(const std::vector<std::string>& options) {
    auto has = [&](const char* text) { return std::find(options.begin(), options.end(), text) != options.end(); };
    if (options.size() < 10) return "too few options";
    if (options.front().rfind("-Djava.class.path=", 0) != 0) return "no class path first";
    if (!has("-Xmx128m")) return "-mx128m was not translated";
    if (has("-client") || has("-server")) return "an old VM choice was kept";
    if (options.back().rfind("-Dlumiox.vm.options=", 0) != 0) return "no summary option last";
    return std::string();
}

void optionAssembly(benchmark::State& state) {
    const AssemblyFixture& fixture = assemblyFixture();
    const size_t length = static_cast<size_t>(state.range(0));
    setEnv("LMX_REGISTRY_DIR", fixture.registryFolder);
    setEnv("USER_LMX_PROFILE", fixture.profileFolder);
    setEnv("_LMX_VM_OPTIONS", userOptionText(length));

    AssemblingLauncher launcher;
    try {
        launcher.selectRuntime();
        std::string fault = checkOptions(launcher.assemble());
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
    } catch (const PluginException& failure) {
        char text[1024];
        failure.getMessage(text, sizeof text);
        state.SkipWithError(text);
        return;
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    for (auto _ : state) {
        std::vector<std::string> options = launcher.assemble();
        benchmark::DoNotOptimize(options.data());
    }
    unsetEnv("_LMX_VM_OPTIONS");
    state.SetComplexityN(state.range(0));
}

}  // namespace

// 64, 256, 1024 and 2047 characters: the last is the longest the variable may hold.
BENCHMARK(optionAssembly)
    ->RangeMultiplier(4)
    ->Range(64, static_cast<int64_t>(kUserOptionTextSize) - 1)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oAuto);

}  // namespace lmx::bench
