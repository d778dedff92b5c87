// What a test needs to know about the stand-in VM library (tests/standin_jvm): the
// environment variables it reads, the lines it writes to its record file, and where each
// variant sits below the build folder.
//
// Switches, read at the moment of each call (on win32 from the process environment block, so
// SetEnvironmentVariableA is seen at once):
//   LMX_STANDIN_JVM_FAIL    comma list of:
//       create   JNI_CreateJavaVM answers JNI_ERR (-1), no VM
//       created  JNI_GetCreatedJavaVMs answers JNI_ERR (-1)
//       attach   AttachCurrentThread(AsDaemon) answers JNI_ERR (-1) with a null env
//       javaside the plug-in's classes (orvane/..., com/orvane/...) are not found
//       abort    JNI_CreateJavaVM ends the process as a VM does with a value it cannot start
//                with: after the vfprintf calls below it records "abort", prints kAbortOutput
//                through the vfprintf hook (when given one), runs the `abort` option's hook
//                (when given one) and ends the process with exit status 1
//   LMX_STANDIN_JVM_RECORD  path of a file that every call below appends its lines to (the
//                           file is flushed and closed after each write, so it can be read
//                           while the process runs or after it was killed); a Windows path on
//                           win32 (under Wine a plain /tmp/... path works too).
//
// Record lines, in the order the calls happen:
//   JNI_CreateJavaVM           option <text>          one per option, in order
//                              option <text> +hook    ... whose extraInfo is non-null
//                              version 0x00010002     JavaVMInitArgs.version, %08x
//                              ignoreUnrecognized 0   or 1
//                              count <n>              nOptions
//                              create <result>        0, -1 (failure switch), -3 (version),
//                                                     -5 (a VM exists), -6 (null arguments;
//                                                     then this is the only line)
//   JNI_GetCreatedJavaVMs      getCreated <count>     0 before a VM is created, then 1;
//                              getCreated -1          when the `created` switch is on
//   JNI_GetDefaultJavaVMInitArgs  defaultArgs        answers 0 for a known version, else -1
//   AttachCurrentThread        attach                 (also when the `attach` switch is on)
//   AttachCurrentThreadAsDaemon  attach daemon
//   DetachCurrentThread        detach
//   DestroyJavaVM              destroy                answers -1: the VM is never destroyed
//   FindClass                  findClass <name>       the class of the Java side below, else null
//                                                     with NoClassDefFoundError pending
//   RegisterNatives            registerNatives <class> <name> <signature>   one per method; 0
//   CallStatic{Void,Boolean}Method(V)  call <class>.<method>(<text>, ...)   String arguments as
//                                                     text (ASCII, "?" for others), a boolean
//                                                     one as true or false; a Boolean method
//                                                     answers false, but isJavaConsoleVisible
//                                                     answers the flag of the last
//                                                     showJavaConsole (false before the first)
//
// The Java side: orvane/plugin/JavaRunTime (initEnvironment, showJavaConsole,
// isJavaConsoleVisible), orvane/plugin/WVexilUtil, com/orvane/deploy/util/LinkMouseListener,
// com/orvane/deploy/ui/UIFactory (showAboutJavaDialog), java/lang/System (load).
//
// A `vfprintf` option with a non-null extraInfo is called twice while JNI_CreateJavaVM runs
// (once on the calling thread, once from a second thread that is joined before returning),
// each time as hook(stderr, "standin VM: %d options\n", <count>). It is called only when a VM
// is being made (or the `create` switch makes that fail), not for -3/-5/-6.
//
// Known versions: 1.2, 1.4, 1.6, 1.8, and 9 to 24 (0x00090000 ... 0x00180000).
//
// GetEnv, ExceptionOccurred/Check/Clear/Describe, GetStaticMethodID (null with
// NoSuchMethodError pending for a method the class lacks), NewStringUTF, NewString, GetJavaVM
// and DeleteLocalRef leave no line. Every other JNIEnv slot is null.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace lmx::standin {

inline constexpr char kFailVariable[] = "LMX_STANDIN_JVM_FAIL";
inline constexpr char kRecordVariable[] = "LMX_STANDIN_JVM_RECORD";

inline constexpr char kFailCreate[] = "create";
inline constexpr char kFailCreated[] = "created";
inline constexpr char kFailAttach[] = "attach";
inline constexpr char kFailJavaSide[] = "javaside";
inline constexpr char kFailAbort[] = "abort";

// The format the vfprintf hook is called with, and GetVersion's answer.
inline constexpr char kHookFormat[] = "standin VM: %d options\n";
// What the `abort` switch prints through the vfprintf hook before it ends the process.
inline constexpr char kAbortOutput[] = "Error occurred during initialization of VM\nstandin VM: ending the process\n";
inline constexpr int kEnvVersion = 0x00010008;

// The variants: each folder below LMX_STANDIN_DIR is laid out like a runtime home.
inline constexpr char kGoodHome[] = "good";          // VM library in the server folder
inline constexpr char kNoCreateHome[] = "nocreate";  // server folder, no JNI_CreateJavaVM
inline constexpr char kClientHome[] = "client";      // good library in the client folder

#ifdef _WIN32
inline constexpr char kServerLibrary[] = "bin\\server\\jvm.dll";
inline constexpr char kClientLibrary[] = "bin\\client\\jvm.dll";
#else
inline constexpr char kServerLibrary[] = "lib/server/libjvm.so";
inline constexpr char kClientLibrary[] = "lib/client/libjvm.so";
#endif

#ifdef LMX_STANDIN_DIR
// The runtime home of one variant, e.g. standinHome(kGoodHome); needs LMX_STANDIN_DIR defined
// to the CMake variable of the same name.
inline std::string standinHome(const char* variant) {
#ifdef _WIN32
    std::string home = LMX_STANDIN_DIR "\\";
    for (char& c : home) {
        if (c == '/') c = '\\';
    }
    return home + variant;
#else
    return std::string(LMX_STANDIN_DIR "/") + variant;
#endif
}
#endif

// The record file's lines; empty when it does not exist.
inline std::vector<std::string> readRecord(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The options of the record's VM creations, without their "option " prefix and without the
// host's hook entries (those with a non-null extraInfo, recorded with " +hook").
inline std::vector<std::string> recordedOptions(const std::vector<std::string>& lines) {
    const std::string prefix = "option ";
    const std::string hook = " +hook";
    std::vector<std::string> options;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        if (line.size() >= hook.size() && line.compare(line.size() - hook.size(), hook.size(), hook) == 0) continue;
        options.push_back(line.substr(prefix.size()));
    }
    return options;
}

}  // namespace lmx::standin
