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

// Every call, once: the name we call it by, the library's own name for it, and its C signature.
#define LMX_SD_BUS_CALLS(CALL) \
    CALL(busNew, sd_bus_new, int, (SdBus** bus)) \
    CALL(setAddress, sd_bus_set_address, int, (SdBus* bus, const char* address)) \
    CALL(setBusClient, sd_bus_set_bus_client, int, (SdBus* bus, int client)) \
    CALL(start, sd_bus_start, int, (SdBus* bus)) \
    CALL(flushCloseUnref, sd_bus_flush_close_unref, SdBus*, (SdBus* bus)) \
    CALL(requestName, sd_bus_request_name, int, (SdBus* bus, const char* name, uint64_t flags)) \
    CALL(addObject, sd_bus_add_object, int, \
         (SdBus* bus, SdBusSlot** slot, const char* path, MessageHandler handler, void* userData)) \
    CALL(addMatch, sd_bus_add_match, int, \
         (SdBus* bus, SdBusSlot** slot, const char* match, MessageHandler handler, void* userData)) \
    CALL(getFd, sd_bus_get_fd, int, (SdBus* bus)) \
    CALL(getEvents, sd_bus_get_events, int, (SdBus* bus)) \
    CALL(getTimeout, sd_bus_get_timeout, int, (SdBus* bus, uint64_t* usec)) \
    CALL(process, sd_bus_process, int, (SdBus* bus, SdBusMessage** message)) \
    CALL(flush, sd_bus_flush, int, (SdBus* bus)) \
    CALL(newMethodCall, sd_bus_message_new_method_call, int, \
         (SdBus* bus, SdBusMessage** message, const char* destination, const char* path, const char* interface, \
          const char* member)) \
    CALL(newSignal, sd_bus_message_new_signal, int, \
         (SdBus* bus, SdBusMessage** message, const char* path, const char* interface, const char* member)) \
    CALL(newMethodReturn, sd_bus_message_new_method_return, int, (SdBusMessage* call, SdBusMessage** message)) \
    CALL(replyMethodErrorf, sd_bus_reply_method_errorf, int, \
         (SdBusMessage* call, const char* name, const char* format, ...)) \
    CALL(call, sd_bus_call, int, \
         (SdBus* bus, SdBusMessage* message, uint64_t usec, SdBusError* error, SdBusMessage** reply)) \
    CALL(errorFree, sd_bus_error_free, void, (SdBusError* error)) \
    CALL(callAsync, sd_bus_call_async, int, \
         (SdBus* bus, SdBusSlot** slot, SdBusMessage* message, MessageHandler handler, void* userData, uint64_t usec)) \
    CALL(send, sd_bus_send, int, (SdBus* bus, SdBusMessage* message, uint64_t* cookie)) \
    CALL(messageUnref, sd_bus_message_unref, SdBusMessage*, (SdBusMessage* message)) \
    CALL(slotUnref, sd_bus_slot_unref, SdBusSlot*, (SdBusSlot* slot)) \
    CALL(appendBasic, sd_bus_message_append_basic, int, (SdBusMessage* message, char type, const void* value)) \
    CALL(appendArray, sd_bus_message_append_array, int, \
         (SdBusMessage* message, char type, const void* data, size_t size)) \
    CALL(openContainer, sd_bus_message_open_container, int, \
         (SdBusMessage* message, char type, const char* contents)) \
    CALL(closeContainer, sd_bus_message_close_container, int, (SdBusMessage* message)) \
    CALL(readBasic, sd_bus_message_read_basic, int, (SdBusMessage* message, char type, void* value)) \
    CALL(enterContainer, sd_bus_message_enter_container, int, \
         (SdBusMessage* message, char type, const char* contents)) \
    CALL(exitContainer, sd_bus_message_exit_container, int, (SdBusMessage* message)) \
    CALL(peekType, sd_bus_message_peek_type, int, (SdBusMessage* message, char* type, const char** contents)) \
    CALL(skip, sd_bus_message_skip, int, (SdBusMessage* message, const char* types)) \
    CALL(isMethodCall, sd_bus_message_is_method_call, int, \
         (SdBusMessage* message, const char* interface, const char* member)) \
    CALL(isSignal, sd_bus_message_is_signal, int, (SdBusMessage* message, const char* interface, const char* member)) \
    CALL(isMethodError, sd_bus_message_is_method_error, int, (SdBusMessage* message, const char* name)) \
    CALL(getSender, sd_bus_message_get_sender, const char*, (SdBusMessage* message)) \
    CALL(getPath, sd_bus_message_get_path, const char*, (SdBusMessage* message)) \
    CALL(getInterface, sd_bus_message_get_interface, const char*, (SdBusMessage* message)) \
    CALL(getMember, sd_bus_message_get_member, const char*, (SdBusMessage* message))

// The functions, found in the library under their own names.
struct SdBusApi {
#define LMX_SD_BUS_MEMBER(name, symbol, result, parameters) result(*name) parameters;
    LMX_SD_BUS_CALLS(LMX_SD_BUS_MEMBER)
#undef LMX_SD_BUS_MEMBER
};

// The library's functions, loaded once on first use and kept for the life of the process; null
// when libsystemd.so.0 or one of the functions is missing.
const SdBusApi* sdBus();

// SD_BUS_NAME_DO_NOT_QUEUE: a name that another connection owns is refused at once.
constexpr uint64_t kNameDoNotQueue = 4;

}  // namespace lmx::desktop::bus
