// The few functions of the systemd D-Bus client (sd-bus) that the session-bus shell calls,
// declared here by their documented C signatures and found at run time in libsystemd.so.0, so
// that a system without it gets no icon on the bus rather than a desktop library that fails to
// load. Linux only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmx::desktop::bus {

// Opaque to us: the library allocates and frees them.
struct SdBus;
struct SdBusMessage;
struct SdBusSlot;
// sd_bus_error: a name and a message the library may have allocated, and whether it did.
struct SdBusError {
    const char* name;
    const char* message;
    int needFree;
};

using MessageHandler = int (*)(SdBusMessage* message, void* userData, SdBusError* error);

// The functions, each under the name it has in the library.
struct SdBusApi {
    int (*busNew)(SdBus** bus);
    int (*setAddress)(SdBus* bus, const char* address);
    int (*setBusClient)(SdBus* bus, int client);
    int (*start)(SdBus* bus);
    SdBus* (*flushCloseUnref)(SdBus* bus);
    int (*requestName)(SdBus* bus, const char* name, uint64_t flags);
    int (*addObject)(SdBus* bus, SdBusSlot** slot, const char* path, MessageHandler handler, void* userData);
    int (*addMatch)(SdBus* bus, SdBusSlot** slot, const char* match, MessageHandler handler, void* userData);
    int (*getFd)(SdBus* bus);
    int (*getEvents)(SdBus* bus);
    int (*getTimeout)(SdBus* bus, uint64_t* usec);
    int (*process)(SdBus* bus, SdBusMessage** message);
    int (*flush)(SdBus* bus);
    int (*newMethodCall)(SdBus* bus, SdBusMessage** message, const char* destination, const char* path,
                         const char* interface, const char* member);
    int (*newSignal)(SdBus* bus, SdBusMessage** message, const char* path, const char* interface,
                     const char* member);
    int (*newMethodReturn)(SdBusMessage* call, SdBusMessage** message);
    int (*replyMethodErrorf)(SdBusMessage* call, const char* name, const char* format, ...);
    int (*call)(SdBus* bus, SdBusMessage* message, uint64_t usec, SdBusError* error, SdBusMessage** reply);
    void (*errorFree)(SdBusError* error);
    int (*callAsync)(SdBus* bus, SdBusSlot** slot, SdBusMessage* message, MessageHandler handler, void* userData,
                     uint64_t usec);
    int (*send)(SdBus* bus, SdBusMessage* message, uint64_t* cookie);
    SdBusMessage* (*messageUnref)(SdBusMessage* message);
    SdBusSlot* (*slotUnref)(SdBusSlot* slot);
    int (*appendBasic)(SdBusMessage* message, char type, const void* value);
    int (*appendArray)(SdBusMessage* message, char type, const void* data, size_t size);
    int (*openContainer)(SdBusMessage* message, char type, const char* contents);
    int (*closeContainer)(SdBusMessage* message);
    int (*readBasic)(SdBusMessage* message, char type, void* value);
    int (*enterContainer)(SdBusMessage* message, char type, const char* contents);
    int (*exitContainer)(SdBusMessage* message);
    int (*peekType)(SdBusMessage* message, char* type, const char** contents);
    int (*skip)(SdBusMessage* message, const char* types);
    int (*isMethodCall)(SdBusMessage* message, const char* interface, const char* member);
    int (*isSignal)(SdBusMessage* message, const char* interface, const char* member);
    int (*isMethodError)(SdBusMessage* message, const char* name);
    const char* (*getSender)(SdBusMessage* message);
    const char* (*getPath)(SdBusMessage* message);
    const char* (*getInterface)(SdBusMessage* message);
    const char* (*getMember)(SdBusMessage* message);
};

// The library's functions, loaded once on first use and kept for the life of the process; null
// when libsystemd.so.0 or one of the functions is missing.
const SdBusApi* sdBus();

// SD_BUS_NAME_DO_NOT_QUEUE: a name that another connection owns is refused at once.
constexpr uint64_t kNameDoNotQueue = 4;

}  // namespace lmx::desktop::bus
