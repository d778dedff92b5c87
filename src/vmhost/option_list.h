// The VM's start-up options, collected in order before the VM is created. Each entry is a
// private copy; entries are only ever appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmx {

class OptionList {
public:
    // Appends a copy of the text. The room for entries starts at 4 and doubles when full.
    void append(const char* text);
    // Appends the text itself.
    void append(std::string&& text);

    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    int32_t capacity() const { return capacity_; }
    const char* at(int32_t index) const { return entries_[static_cast<size_t>(index)].c_str(); }

    // Hands every entry over to the caller and leaves the list empty, without room.
    std::vector<std::string> takeAll();
    // Drops every entry and the room for them.
    void clear() { takeAll(); }

private:
    std::vector<std::string> entries_;
    int32_t capacity_ = 0;
};

}  // namespace lmx
