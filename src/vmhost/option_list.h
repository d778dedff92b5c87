// The VM's start-up options, collected in order before the VM is created. Each entry is a
// private copy with the source it came from; entries are only ever appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmx {

// Where an entry of the option list comes from.
enum class OptionSource {
    ClassPath,         // the runtime's classes folder, and the user's -classpath / -cp tokens
    BootClassPath,     // the plug-in's jars (and a JDK's tools.jar)
    HeapRule,          // the heap limit from the machine's memory
    Fixed,             // the properties every start passes
    UserProfile,       // "USER_LMX_PROFILE"
    ExtensionFolders,  // the runtime's lib/ext with the Trusted and jss folders found
    UserOption,        // one of the user's own options, as translated
    Summary,           // every entry before it, repeated
};

struct OptionEntry {
    std::string text;
    OptionSource source;
};

class OptionList {
public:
    // Appends the text. The room for entries starts at 4 and doubles when full.
    void append(std::string&& text, OptionSource source);

    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    int32_t capacity() const { return capacity_; }
    const char* at(int32_t index) const { return entries_[static_cast<size_t>(index)].text.c_str(); }
    const std::vector<OptionEntry>& entries() const { return entries_; }

    // Hands every entry's text over to the caller and leaves the list empty, without room.
    std::vector<std::string> takeAll();

private:
    std::vector<OptionEntry> entries_;
    int32_t capacity_ = 0;
};

}  // namespace lmx
