// What the option assembly puts in the VM's option list and why, told entry by entry, so that
// a report can show where each option came from. This base tells nobody: it is what a start
// uses. The control panel's diagnosis passes one that collects. Observing changes nothing
// about the list.
#pragma once

#include <cstdint>
#include <string_view>

#include "vmhost/option_list.h"

namespace lmx {

struct UserOptionEntry;

class OptionObserver {
public:
    using Source = OptionSource;

    virtual ~OptionObserver() = default;

    // The user's option text and where it came from: "_LMX_VM_OPTIONS" when fromVariable,
    // else the runtime's args line.
    virtual void userOptionText(std::string_view text, bool fromVariable) {}
    // The heap rule's inputs, in MiB: the physical memory P and the address space V still
    // available, and the limit chosen.
    virtual void heapRule(uint32_t physicalMiB, uint32_t availableVirtualMiB, int limitMiB) {}
    // The extension folders looked for, and whether each exists; skipped when the user's own
    // options name the extension folders already.
    virtual void extensionFolders(std::string_view trusted, bool trustedExists, std::string_view jss, bool jssExists,
                                  bool skippedForUserOption) {}
    // One group of the user's option text and what became of it.
    virtual void userOption(std::string_view asWritten, const UserOptionEntry& entry) {}
    // One entry of the list, in the order the VM receives them.
    virtual void option(std::string_view text, Source source) {}
};

}  // namespace lmx
