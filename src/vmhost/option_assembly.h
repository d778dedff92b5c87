// The VM's option list: the assembly that builds it from the selected runtime, the registry,
// the environment and the machine, and its pieces: the user option variable, the heap rule,
// the class path that the user's options add, and the grouping and translation of the user's
// options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/buffer_sizes.h"
#include "vmhost/option_list.h"
#include "vmhost/option_observer.h"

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
// holds "-classpath" (else "-cp"), the class path tokens after the first "=" that follows it:
// taken up to the first token that begins with "-", each without its surrounding double
// quotes, joined by one blank, so that a path written with blanks in it comes back together.
// Each entry of that list follows a list separator, without blanks at its ends; an empty
// entry is left out, as the VM would search the current folder for it. No "=", or nothing
// after it, adds nothing.
std::string classPathOption(const char* runtimeHome, const char* userOptionText);

// Resizes a block of the C heap as realloc does: null, with the block untouched, when no memory
// can be had.
using BlockResize = void* (*)(void* block, size_t size);
void* resizeBlock(void* block, size_t size);

// Doubles the capacity of a pointer array and resizes it with `resize`, keeping its entries.
// Throws std::bad_alloc, with the array and its capacity untouched, when the resize fails or
// the capacity cannot be doubled; the start then fails with its message.
void growGroupArray(char*** array, int32_t* capacity, BlockResize resize = resizeBlock);

// The user option text split into its groups: a token that begins with "-" starts a group;
// the tokens after it that do not are added to it after one blank. The first token starts a
// group whatever it begins with. Runs of blanks count as one separator.
class UserOptionGroups {
public:
    // Throws std::bad_alloc, leaving nothing allocated, when memory runs out; `resize` grows
    // the array of groups.
    explicit UserOptionGroups(const char* text, BlockResize resize = resizeBlock);
    ~UserOptionGroups();
    UserOptionGroups(const UserOptionGroups&) = delete;
    UserOptionGroups& operator=(const UserOptionGroups&) = delete;

    int32_t count() const { return count_; }
    const char* operator[](int32_t index) const { return groups_[index]; }

private:
    void split(const char* text);
    void add(char* group);
    void release();

    // The groups' texts, each terminated, in one block: grouping never makes a text longer
    // than the text it comes from.
    char* texts_ = nullptr;
    char** groups_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    BlockResize resize_;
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

class RuntimeSelection;

// The runtime's plug-in home. Throws a JavaVMException naming the product's registry key when
// it cannot be read.
void pluginHomeOrThrow(RuntimeSelection& runtime, char (&buffer)[kPathBufferSize]);

// "_LMX_VM_OPTIONS" when it gives a value (true), else the selected runtime's arguments.
bool userOptionText(RuntimeSelection& runtime, char (&text)[kUserOptionTextSize]);

// The option list, in the order the VM receives its entries, with the source of each.
struct AssembledOptions {
    OptionList list;
    // True when one of the user's options wants the VM's output in a console.
    bool wantsConsole = false;
};

// Builds the option list of a start. The user's option text is read once, as the assembly
// begins, for the three builders that look at it; every other builder reads what it needs as it
// runs. The observer is told every step as it is taken.
class OptionAssembly {
public:
    // Tells nobody.
    explicit OptionAssembly(RuntimeSelection& runtime) : runtime_(runtime), observer_(silent_) {}
    OptionAssembly(RuntimeSelection& runtime, OptionObserver& observer) : runtime_(runtime), observer_(observer) {}
    OptionAssembly(const OptionAssembly&) = delete;
    OptionAssembly& operator=(const OptionAssembly&) = delete;

    // Throws JavaVMException when the plug-in home cannot be read, std::bad_alloc when memory
    // runs out; nothing is kept then.
    AssembledOptions assemble();

private:
    void addClassPath();
    void addBootClassPath();
    void addHeapLimit();
    void addFixedProperties();
    void addExtDirs();
    void addUserOptions();
    // Every entry so far repeated in one property, each followed by a blank.
    void addSummary();
    void append(std::string&& text, OptionSource source);

    RuntimeSelection& runtime_;
    OptionObserver silent_;
    OptionObserver& observer_;
    AssembledOptions built_;
    char userOptions_[kUserOptionTextSize] = {};
    bool userOptionsFromVariable_ = false;
};

}  // namespace lmx
