// A performance library of the wrong kind: named like the recorder (libdeploy.so) but without
// its export GetDeployPerf, as an older or foreign library of that name would be. It exports
// nothing; it only writes "loaded" when it is mapped and "unloaded" when it is unmapped again
// to the file named by LMX_FAULT_RECORDER_LOG, so that a test can tell that the library was
// tried and given back.
#include <cstdio>
#include <cstdlib>

namespace {

void note(const char* line) {
    const char* path = std::getenv("LMX_FAULT_RECORDER_LOG");
    if (path == nullptr || path[0] == '\0') return;
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fputs(line, log);
        std::fclose(log);
    }
}

__attribute__((constructor)) void loaded() { note("loaded\n"); }
__attribute__((destructor)) void unloaded() { note("unloaded\n"); }

}  // namespace
