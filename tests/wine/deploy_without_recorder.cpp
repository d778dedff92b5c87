// A performance library (deploy.dll) that lacks the recorder's export GetDeployPerf. It notes
// its own load and unload in the stand-in VM's record file, so a test sees whether the library
// was loaded at all and whether it was let go again, in order with the VM's own lines.
#include <windows.h>

#include <cstring>

#include "standin_jvm/standin_control.h"

namespace {

void note(const char* line) {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(lmx::standin::kRecordVariable, path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &done, nullptr);
    WriteFile(file, "\n", 1, &done, nullptr);
    CloseHandle(file);
}

}  // namespace

// The spelling the export gets when the recorder is built as __stdcall without plain names:
// a host that looks for "GetDeployPerf" must not find (or call) this one. x86-64 has no such
// decoration, so the 64-bit fixture gives its function that name itself.
#if defined(_WIN64)
extern "C" __declspec(dllexport) void* recorderUnderItsDecoratedName() __asm__("GetDeployPerf@0");
extern "C" void* recorderUnderItsDecoratedName() {
#else
extern "C" __declspec(dllexport) void* __stdcall GetDeployPerf() {
#endif
    note("deploy.dll GetDeployPerf@0 called");
    return nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) note("deploy.dll attach");
    if (reason == DLL_PROCESS_DETACH) note("deploy.dll detach");
    return TRUE;
}
