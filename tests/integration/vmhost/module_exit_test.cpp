// The library in a host that ends without releasing or unloading it: the process-detach step
// runs from the library's destructor during the exit, after the C++ runtime has destroyed
// the static objects. The state that step works with must still be there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/program_posix.h"
#include "standin_jvm/standin_control.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

extern char** environ;

namespace lmx::testing {
namespace {

struct HostRun {
    int status = -1;  // the exit status, 128 and the signal's number for one a signal ended
    std::string output;
};

// The host with the arguments after the library, its output and errors in one file. The leak
// checker is on (no real VM runs) and checks after the detach step, which must have released
// the manager the host kept.
HostRun runHost(const PluginHome& home, const std::vector<std::string>& arguments, const char* vmOptions) {
    std::vector<std::string> variables = {"ASAN_OPTIONS=detect_leaks=1", std::string("_LMX_VM_OPTIONS=") + vmOptions,
                                          "LMX_REGISTRY_DIR=" + home.root() + "/registry",
                                          "USER_LMX_PROFILE=" + home.root() + "/profile",
                                          "XDG_CONFIG_HOME=" + home.root() + "/config", "HOME=" + home.root(),
                                          "PATH=/usr/bin:/bin"};
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const std::string library = home.libraryPath();
    std::vector<char*> argv = {const_cast<char*>(LMX_EXIT_WITHOUT_UNLOAD_HOST_FILE), const_cast<char*>(library.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::string output = home.root() + "/host-output";
    platform::posix::ProgramOptions options;
    options.outputFile = output.c_str();
    options.errorFile = output.c_str();
    options.environment = environment.data();
    HostRun run;
    std::string failure;
    run.status = platform::posix::executeAndWait(argv[0], argv.data(), options, &failure);
    if (run.status == -1) ADD_FAILURE() << "cannot run " << argv[0] << ": " << failure;
    run.output = readFile(output);
    return run;
}

// With a manager only, and with a VM started (the stand-in's, whose creation calls the output
// hook that -verbose asks for): the locks of the module state, of the output hook and of the
// marker set-up are then all made before the exit.
TEST(ModuleExit, DetachAfterTheStaticObjectsFindsTheModuleStateWhole) {
    const std::string standin = lmx::standin::standinHome(lmx::standin::kGoodHome) + "/" + lmx::standin::kServerLibrary;
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "VM started" : "manager only");
        PluginHome home(standin);

        const HostRun run = runHost(home, start ? std::vector<std::string>{"--start"} : std::vector<std::string>{},
                                    "-Djava.awt.headless=true -verbose:gc");

        EXPECT_EQ(run.status, 0) << run.output;
        if (start) {
            EXPECT_NE(run.output.find("standin VM: "), std::string::npos) << "the output hook was called: " << run.output;
        }
        EXPECT_NE(run.output.find("ending without releasing or unloading"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("destroyed"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace lmx::testing
