// Owners of sd-bus messages, connections and slots, and small writers and readers of message
// bodies that keep the first error, so that building a reply reads as a list of its parts.
// Linux only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/sd_bus_library.h"
#include "platform/unique_handle.h"

namespace lmx::desktop::bus {

void unrefMessage(SdBusMessage* message);
void unrefSlot(SdBusSlot* slot);
void closeBus(SdBus* bus);

using UniqueMessage = platform::UniqueHandle<SdBusMessage*, &unrefMessage>;
using UniqueSlot = platform::UniqueHandle<SdBusSlot*, &unrefSlot>;
// Closing flushes what is still queued (a last signal, a closed notification) first.
using UniqueBus = platform::UniqueHandle<SdBus*, &closeBus>;

// Appends to a message; after the first failure every later call does nothing, and ok() is false.
class Writer {
public:
    explicit Writer(SdBusMessage* message) : message_(message) {}
    Writer& string(const std::string& value);
    Writer& objectPath(const char* value);
    Writer& u32(uint32_t value);
    Writer& i32(int32_t value);
    Writer& boolean(bool value);
    Writer& bytes(const std::vector<uint8_t>& value);
    Writer& strings(const std::vector<std::string>& values);
    Writer& open(char type, const char* contents);
    Writer& close();
    bool ok() const { return result_ >= 0; }

private:
    Writer& check(int result);
    SdBusMessage* message_;
    int result_ = 0;
};

// Reads from a message in the same manner.
class Reader {
public:
    explicit Reader(SdBusMessage* message) : message_(message) {}
    Reader& string(std::string& value);
    Reader& u32(uint32_t& value);
    Reader& i32(int32_t& value);
    Reader& i32s(std::vector<int32_t>& values);
    Reader& strings(std::vector<std::string>& values);
    Reader& skip(const char* types);
    Reader& enter(char type, const char* contents);
    Reader& exit();
    // Enters the next element of the container entered last; false at its end (or on an error).
    bool next(char type, const char* contents);
    bool ok() const { return result_ >= 0; }

private:
    Reader& check(int result);
    SdBusMessage* message_;
    int result_ = 0;
};

// A method call, a signal, or a method return for the call; null when none could be made (or
// there is no connection).
UniqueMessage newMethodCall(SdBus* bus, const char* destination, const char* path, const char* interface,
                            const char* member);
UniqueMessage newSignal(SdBus* bus, const char* path, const char* interface, const char* member);
UniqueMessage newReturn(SdBusMessage* call);
// Sends the message on the connection it was made for; answers whether it was queued.
bool sendMessage(SdBusMessage* message);
// Replies to the call with an empty return, or with the D-Bus error; 1 when sent, as a
// method callback answers.
int replyEmpty(SdBusMessage* call);
int replyError(SdBusMessage* call, const char* name, const char* text);

}  // namespace lmx::desktop::bus
