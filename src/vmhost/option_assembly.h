// The pieces of the VM option list that do not need a launcher: the user option variable,
// the heap rule, the class path that the user's options add, and the grouping and
// translation of the user's options. The launcher's builders put them together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lmx {

// The buffer of readVMOptionsVariable, and so the longest user option text plus its NUL.
constexpr size_t kUserOptionTextSize = 2048;

// "_LMX_VM_OPTIONS" into a buffer of kUserOptionTextSize characters. False for a null
// buffer, and when the variable is unset, empty, or of 2048 characters or more (a value that
// is too long counts as none); the buffer is then empty.
bool readVMOptionsVariable(char* buffer);

// The heap limit in MiB for the physical memory P and the address space V still available,
// both in MiB: 96 when P < V, P > 32, and P > 64 or V >= 128; else 64.
int heapLimitMiB(uint32_t physicalMiB, uint32_t availableVirtualMiB);

// "-Djava.class.path=" with the runtime's classes folder, and, when the user option text
// holds "-classpath" (else "-cp"), a list separator and the class path tokens after the
// first "=" that follows it, each with one blank after it.
std::string classPathOption(const char* runtimeHome, const char* userOptionText);

// Doubles the capacity of a pointer array and resizes it, keeping its entries. When no
// memory can be had, writes "realloc" with the system's error text to the standard error
// stream and ends the process with exit status 1.
void growGroupArray(char*** array, int32_t* capacity);

// The user option text split into its groups: a token that begins with "-" starts a group;
// the tokens after it that do not are added to it after one blank. The first token starts a
// group whatever it begins with. Runs of blanks count as one separator.
class UserOptionGroups {
public:
    explicit UserOptionGroups(const char* text);
    ~UserOptionGroups();
    UserOptionGroups(const UserOptionGroups&) = delete;
    UserOptionGroups& operator=(const UserOptionGroups&) = delete;

    int32_t count() const { return count_; }
    const char* operator[](int32_t index) const { return groups_[index]; }

private:
    void add(char* group);

    // The groups' texts, each terminated, in one block: grouping never makes a text longer
    // than the text it comes from.
    char* texts_ = nullptr;
    char** groups_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};

// What a user option group becomes in the option list. Old spellings of the size options
// are translated ("-mx128m" gives "-Xmx128m"), old VM choices are dropped, and everything
// else passes unchanged. wantsConsole becomes true for "-verbose..." and "-Xprof...".
struct UserOptionEntry {
    bool kept;
    std::string text;
    bool wantsConsole;
};
UserOptionEntry userOptionEntry(const char* group);

}  // namespace lmx
