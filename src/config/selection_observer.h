// What the runtime selection does, told as it happens, so that a report can say why a runtime
// was chosen and which lines of the deployment properties file counted. The library itself
// passes no observer; the control panel's diagnosis does. Observing changes nothing about the
// selection.
#pragma once

#include <cstdint>
#include <string_view>

namespace lmx {

class SelectionObserver {
public:
    // What one line of the deployment properties file did.
    enum class Line {
        Blank,                  // not counted
        Comment,                // "#..."; not counted
        NoEquals,               // no "=": not counted
        UnknownKey,             // not one of the five keys (blanks belong to the key)
        Path,                   // the runtime folder, which holds the client VM library
        PathWithoutClientVm,    // a folder without the client VM library: the plug-in home serves
        PathWithoutPluginHome,  // the same, and "JavaHome" cannot be read: the reading stops
        Args,                   // the runtime's VM arguments
        ArgsTooLong,            // arguments that do not fit: refused, an earlier line stays in force
        JdkType,                // the runtime is a JDK
        OtherType,              // a type that is not "JDK": no effect
        OsArchMatches,          // "x86": the reading goes on
        OsArchStops,            // another architecture: the reading stops here
        OsNameMatches,          // "Windows": the reading goes on
        OsNameStops,            // another system: the reading stops here
    };

    // The outcomes after which the lines that follow no longer count.
    static constexpr bool stopsReading(Line outcome) {
        return outcome == Line::OsArchStops || outcome == Line::OsNameStops || outcome == Line::PathWithoutPluginHome;
    }

    // Where the runtime home came from.
    enum class Home {
        PluginHome,            // no usable path line: the plug-in home ("JavaHome")
        NoPluginHome,          // no usable path line, and "JavaHome" cannot be read: none
        Configured,            // the path line's folder
        InsteadOfRefusedPath,  // the plug-in home, as the path line's folder lacks the client VM library
        ConfiguredJdkRuntime,  // the path line's folder is a JDK: its "jre" folder
        TooLong,               // the configured folder's path does not fit: none
        NoShortForm,           // the configured folder has no short form (it does not exist): none
    };

    virtual ~SelectionObserver() = default;

    // The deployment properties file: its path (empty when no per-user folder could be found)
    // and whether it could be opened.
    virtual void propertiesFile(std::string_view path, bool opened) {}
    // The file goes on beyond the most that is read (in bytes): the rest of it was ignored.
    virtual void propertiesCut(uint64_t limit) {}
    // One line as read (a piece of at most the line size), its number in the file counting from
    // 1, its key and its value (both empty without "="; the value with its escapes applied for
    // the five keys that count, as written for any other), and what it did.
    virtual void propertyLine(uint32_t number, std::string_view text, std::string_view key, std::string_view value,
                              Line outcome) {}
    // The runtime home chosen (possibly empty) and why. For the configured kinds, candidate is
    // the folder tried (the "jre" folder for a JDK).
    virtual void runtimeHome(std::string_view home, Home reason, std::string_view candidate) {}
};

}  // namespace lmx
