// Message owners, writers and readers over the sd-bus functions. Linux only.
#include "platform/desktop/bus_message.h"

namespace lmx::desktop::bus {

// These three are the deleters of the owning handles in the header. They call through sdBus()
// without testing it, so an owner may hold something only where the sd-bus functions are
// available.
void unrefMessage(SdBusMessage* message) { sdBus()->messageUnref(message); }
void unrefSlot(SdBusSlot* slot) { sdBus()->slotUnref(slot); }
void closeBus(SdBus* bus) { sdBus()->flushCloseUnref(bus); }

// Keeps the first negative result only: results of 1, -22 and -5 leave -22. Positive results are
// not stored, as ok() asks only about the sign.
Writer& Writer::check(int result) {
    if (result_ >= 0 && result < 0) result_ = result;
    return *this;
}

Writer& Writer::string(const std::string& value) {
    if (!ok()) return *this;
    // For strings and object paths sd-bus takes the text pointer itself, for the numeric types
    // below the address of the value.
    return check(sdBus()->appendBasic(message_, 's', value.c_str()));
}

Writer& Writer::objectPath(const char* value) {
    if (!ok()) return *this;
    return check(sdBus()->appendBasic(message_, 'o', value));
}

Writer& Writer::u32(uint32_t value) {
    if (!ok()) return *this;
    return check(sdBus()->appendBasic(message_, 'u', &value));
}

Writer& Writer::i32(int32_t value) {
    if (!ok()) return *this;
    return check(sdBus()->appendBasic(message_, 'i', &value));
}

Writer& Writer::boolean(bool value) {
    if (!ok()) return *this;
    // sd-bus reads a boolean through a pointer to int. The address of the one-byte bool would make
    // it read past the value.
    int flag = value ? 1 : 0;
    return check(sdBus()->appendBasic(message_, 'b', &flag));
}

Writer& Writer::bytes(const std::vector<uint8_t>& value) {
    if (!ok()) return *this;
    return check(sdBus()->appendArray(message_, 'y', value.data(), value.size()));
}

// An empty vector still writes an empty array. If open fails, the appends and the close do
// nothing.
Writer& Writer::strings(const std::vector<std::string>& values) {
    open('a', "s");
    for (const std::string& value : values) string(value);
    return close();
}

Writer& Writer::open(char type, const char* contents) {
    if (!ok()) return *this;
    return check(sdBus()->openContainer(message_, type, contents));
}

Writer& Writer::close() {
    if (!ok()) return *this;
    return check(sdBus()->closeContainer(message_));
}

// Zero passes as no error here, so a caller that must have a value turns 0 into -1 first.
Reader& Reader::check(int result) {
    if (result_ >= 0 && result < 0) result_ = result;
    // A basic read at the end of the body answers 0: the value is missing.
    return *this;
}

Reader& Reader::string(std::string& value) {
    if (!ok()) return *this;
    const char* text = nullptr;
    int result = sdBus()->readBasic(message_, 's', &text);
    if (result == 0) result = -1;
    // The text belongs to the message, so it is copied to outlive it. On a failed read the
    // caller's value stays as it was.
    if (result > 0) value = text != nullptr ? text : "";
    return check(result);
}

Reader& Reader::u32(uint32_t& value) {
    if (!ok()) return *this;
    int result = sdBus()->readBasic(message_, 'u', &value);
    return check(result == 0 ? -1 : result);
}

Reader& Reader::i32(int32_t& value) {
    if (!ok()) return *this;
    int result = sdBus()->readBasic(message_, 'i', &value);
    return check(result == 0 ? -1 : result);
}

// Appends to what the vector already holds. For an array of 3 and 7 the reads answer 1, 1 and 0;
// the 0 ends the loop without an error, and the container can then be left. After an error the
// elements read so far remain.
Reader& Reader::i32s(std::vector<int32_t>& values) {
    enter('a', "i");
    int32_t value = 0;
    while (ok()) {
        int result = sdBus()->readBasic(message_, 'i', &value);
        if (result <= 0) {
            check(result);
            break;
        }
        values.push_back(value);
    }
    return exit();
}

Reader& Reader::strings(std::vector<std::string>& values) {
    enter('a', "s");
    while (ok()) {
        const char* text = nullptr;
        int result = sdBus()->readBasic(message_, 's', &text);
        if (result <= 0) {
            check(result);
            break;
        }
        values.emplace_back(text != nullptr ? text : "");
    }
    return exit();
}

Reader& Reader::skip(const char* types) {
    if (!ok()) return *this;
    return check(sdBus()->skip(message_, types));
}

Reader& Reader::enter(char type, const char* contents) {
    if (!ok()) return *this;
    int result = sdBus()->enterContainer(message_, type, contents);
    // A container that is not there counts as an error here, unlike in next, where 0 is the normal
    // end.
    return check(result == 0 ? -1 : result);
}

Reader& Reader::exit() {
    if (!ok()) return *this;
    return check(sdBus()->exitContainer(message_));
}

// At the end of the outer container the result is 0: next answers false while ok() stays true,
// which tells the end from a failure. After each true the caller must call exit before asking for
// the next element.
bool Reader::next(char type, const char* contents) {
    if (!ok()) return false;
    int result = sdBus()->enterContainer(message_, type, contents);
    check(result);
    return result > 0;
}

UniqueMessage newMethodCall(SdBus* bus, const char* destination, const char* path, const char* interface,
                            const char* member) {
    SdBusMessage* call = nullptr;
    if (bus == nullptr || sdBus()->newMethodCall(bus, &call, destination, path, interface, member) < 0)
        return UniqueMessage();
    // The new message arrives with one reference, which the returned owner takes over.
    return UniqueMessage(call);
}

UniqueMessage newSignal(SdBus* bus, const char* path, const char* interface, const char* member) {
    SdBusMessage* signal = nullptr;
    if (bus == nullptr || sdBus()->newSignal(bus, &signal, path, interface, member) < 0) return UniqueMessage();
    return UniqueMessage(signal);
}

UniqueMessage newReturn(SdBusMessage* call) {
    SdBusMessage* reply = nullptr;
    if (sdBus()->newMethodReturn(call, &reply) < 0) return UniqueMessage();
    return UniqueMessage(reply);
}

bool sendMessage(SdBusMessage* message) {
    // A null message answers false, so the result of a failed newSignal or newReturn can be passed
    // on untested. The null bus makes sd-bus use the message's own connection, and the null cookie
    // says that no reply is awaited.
    return message != nullptr && sdBus()->send(nullptr, message, nullptr) >= 0;
}

int replyEmpty(SdBusMessage* call) {
    UniqueMessage reply = newReturn(call);
    // The local owner drops its reference on return; sd-bus holds its own for a message still in
    // its queue.
    return sendMessage(reply.get()) ? 1 : -1;
}

int replyError(SdBusMessage* call, const char* name, const char* text) {
    // The text goes through "%s" because the function takes a printf format: a percent sign in it,
    // as in "50% done", is sent as it stands.
    return sdBus()->replyMethodErrorf(call, name, "%s", text) >= 0 ? 1 : -1;
}

}  // namespace lmx::desktop::bus
