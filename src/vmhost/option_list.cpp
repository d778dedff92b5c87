#include "vmhost/option_list.h"

namespace lmx {

void OptionList::append(const char* text) { append(std::string(text)); }

void OptionList::append(std::string&& text) {
    if (count() >= capacity_) {
        capacity_ = capacity_ == 0 ? 4 : capacity_ * 2;
        entries_.reserve(static_cast<size_t>(capacity_));
    }
    entries_.push_back(std::move(text));
}

std::vector<std::string> OptionList::takeAll() {
    std::vector<std::string> taken;
    taken.swap(entries_);
    capacity_ = 0;
    return taken;
}

}  // namespace lmx
