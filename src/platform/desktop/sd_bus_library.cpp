// Finds the sd-bus functions in libsystemd.so.0 at run time. Linux only.
#include "platform/desktop/sd_bus_library.h"

#include <dlfcn.h>

namespace lmx::desktop::bus {

namespace {

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Every call of the API, each found by its name; false when one is missing.
bool findAll(void* library, SdBusApi& api) {
    return find(library, "sd_bus_new", api.busNew) && find(library, "sd_bus_set_address", api.setAddress) &&
           find(library, "sd_bus_set_bus_client", api.setBusClient) && find(library, "sd_bus_start", api.start) &&
           find(library, "sd_bus_flush_close_unref", api.flushCloseUnref) &&
           find(library, "sd_bus_request_name", api.requestName) &&
           find(library, "sd_bus_add_object", api.addObject) && find(library, "sd_bus_add_match", api.addMatch) &&
           find(library, "sd_bus_get_fd", api.getFd) && find(library, "sd_bus_get_events", api.getEvents) &&
           find(library, "sd_bus_get_timeout", api.getTimeout) && find(library, "sd_bus_process", api.process) &&
           find(library, "sd_bus_flush", api.flush) &&
           find(library, "sd_bus_message_new_method_call", api.newMethodCall) &&
           find(library, "sd_bus_message_new_signal", api.newSignal) &&
           find(library, "sd_bus_message_new_method_return", api.newMethodReturn) &&
           find(library, "sd_bus_reply_method_errorf", api.replyMethodErrorf) &&
           find(library, "sd_bus_call", api.call) && find(library, "sd_bus_error_free", api.errorFree) &&
           find(library, "sd_bus_call_async", api.callAsync) && find(library, "sd_bus_send", api.send) &&
           find(library, "sd_bus_message_unref", api.messageUnref) &&
           find(library, "sd_bus_slot_unref", api.slotUnref) &&
           find(library, "sd_bus_message_append_basic", api.appendBasic) &&
           find(library, "sd_bus_message_append_array", api.appendArray) &&
           find(library, "sd_bus_message_open_container", api.openContainer) &&
           find(library, "sd_bus_message_close_container", api.closeContainer) &&
           find(library, "sd_bus_message_read_basic", api.readBasic) &&
           find(library, "sd_bus_message_enter_container", api.enterContainer) &&
           find(library, "sd_bus_message_exit_container", api.exitContainer) &&
           find(library, "sd_bus_message_peek_type", api.peekType) &&
           find(library, "sd_bus_message_skip", api.skip) &&
           find(library, "sd_bus_message_is_method_call", api.isMethodCall) &&
           find(library, "sd_bus_message_is_signal", api.isSignal) &&
           find(library, "sd_bus_message_is_method_error", api.isMethodError) &&
           find(library, "sd_bus_message_get_sender", api.getSender) &&
           find(library, "sd_bus_message_get_path", api.getPath) &&
           find(library, "sd_bus_message_get_interface", api.getInterface) &&
           find(library, "sd_bus_message_get_member", api.getMember);
}

bool loadApi(SdBusApi& api) {
    // The library stays loaded for the life of the process: the bus thread runs its code to
    // the end, and another copy of it in the process (the host's own) is the same file.
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    if (findAll(library, api)) return true;
    // A library without one of the calls is of no use: it is given back.
    dlclose(library);
    return false;
}

}  // namespace

const SdBusApi* sdBus() {
    // Made on first use and never destroyed, as the library it points into is never unloaded.
    static const SdBusApi* api = [] {
        static SdBusApi loaded{};
        return loadApi(loaded) ? &loaded : nullptr;
    }();
    return api;
}

}  // namespace lmx::desktop::bus
