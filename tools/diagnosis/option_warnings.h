// Warnings about what the chosen runtime will refuse or quietly drop: VM options that newer
// Java releases no longer support, and runtimes that this build cannot load at all.
#pragma once

#include <string>
#include <vector>

#include "diagnosis/runtime_facts.h"

namespace lmx::diagnosis {

// The advice's words for an option the user gave, before it is known where it was given.
constexpr char kRemoveUserOption[] =
    "remove it from the args line of the deployment properties file or from _LMX_VM_OPTIONS";

struct Warning {
    enum class Effect {
        Refused,  // the VM does not start (or ends the process while it starts)
        Ignored,  // the VM starts without it, as if it had not been given
        Advice,   // it works for now, or it cannot be told whether it will
    };
    Effect effect = Effect::Advice;
    std::string subject;  // the option or file it is about, as given
    std::string problem;  // what happens, in a sentence without a leading capital
    std::string advice;   // what to do about it
    std::string origin;   // where the option came from, when the diagnosis knows it
};

// One warning per entry of the VM option list (as the VM receives it) that the runtime of
// feature release `feature` refuses, ignores or is known to deprecate, in list order. The
// library creates its VM asking it to ignore options it does not recognise, so many options
// that the `java` launcher refuses are only ignored here. Values that make the VM end the
// process while it starts are Refused too, judged as the VM takes them (the last of each
// setting counts, the library's own -Xmx among them): an initial heap above the maximum heap, a
// maximum heap that this build's address space cannot reserve (2 GiB on win32, 87 TiB on
// 64-bit Linux), and a metaspace below 128 KiB. With `feature` 0 (unknown) only options that no
// known release honours are reported, and only as Advice.
std::vector<Warning> optionWarnings(const std::vector<std::string>& options, int feature);

// Warnings about the runtime itself: a JDK type whose jre folder is missing, a VM library that
// cannot be read, is not a library, is cut short or is of the wrong kind for this build (all
// Refused), and no release file (Advice: the options cannot be checked against a version).
// A VM library that was never located (`vmLibrary.path` empty) gives no warning of its own;
// the search reports that.
std::vector<Warning> runtimeWarnings(const RuntimeRelease& release, const VmLibraryKind& vmLibrary,
                                     const std::string& runtimeHome, bool jdk, bool jreFolderExists);

}  // namespace lmx::diagnosis
