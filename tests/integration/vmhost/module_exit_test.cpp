// The library in a host that ends without releasing or unloading it: the process-detach step
// runs from the library's destructor during the exit, after the C++ runtime has destroyed
// the static objects. The state that step works with must still be there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "standin_jvm/standin_control.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

extern char** environ;

namespace lmx::testing {
namespace {

struct HostRun {
    int status = -1;  // the exit status; -1 when it did not end by itself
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    HostRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return run;
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
