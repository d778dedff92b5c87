/*
 * Grows and empties the option list, keeping its own capacity count in step with the room it
 * reserves.
 */
#include "vmhost/option_list.h"

namespace lmx {

void OptionList::append(std::string&& text, OptionSource source) {
    if (count() >= capacity_) {
        capacity_ = capacity_ == 0 ? 4 : capacity_ * 2;
        entries_.reserve(static_cast<size_t>(capacity_));
    }
    entries_.push_back({std::move(text), source});
}

std::vector<std::string> OptionList::takeAll() {
    std::vector<std::string> taken;
    taken.reserve(entries_.size());
    for (OptionEntry& entry : entries_) taken.push_back(std::move(entry.text));
    entries_.clear();
    entries_.shrink_to_fit();
    // Back to zero, so that the next append starts again at 4.
    capacity_ = 0;
    return taken;
}

}  // namespace lmx
