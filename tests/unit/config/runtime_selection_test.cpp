/*
 * Checks how a RuntimeSelection finds the folder of the Java runtime, its arguments and whether it
 * is a JDK, from the JavaHome registry value and the user's deployment.properties. The first tests
 * work with the registry value alone; the later ones lay out fake files, registry and environment
 * and compare the answers. A selection makes its choice at the first question and keeps it, so the
 * fakes must be set up before that question and a new setup needs a new selection. An observer
 * records how the properties lines were judged and where the home came from.
 */
#include "config/runtime_selection.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "config/user_folders.h"
#include "platform/layout.h"
#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

class RuntimeSelectionTest : public PlatformTest {
protected:
    char home[260];
    // The longest accepted argument string, 1023 characters, fills this buffer together with its
    // terminator.
    char args[1024];
    // GoogleTest builds a new fixture for each test, so no test sees the choice another has made.
    RuntimeSelection selection;
};

TEST_F(RuntimeSelectionTest, WithoutAConfiguredRuntimeThePluginHomeServesInItsShortForm) {
    const std::string longHome = defaultPluginHome();
    setJavaHome(longHome);
    // The short form replaces the long path in both answers. No properties file is laid out here,
    // so the runtime home is the plug-in home itself.
    fake::setShortPath(longHome, "SHORTH~1");
    EXPECT_TRUE(selection.GetRuntimeHome(home));
    EXPECT_STREQ(home, "SHORTH~1");
    EXPECT_TRUE(selection.GetPluginHome(home));
    EXPECT_STREQ(home, "SHORTH~1");
    // Having no arguments is a success with an empty string, not a failure.
    EXPECT_TRUE(selection.GetRuntimeArgs(args));
    EXPECT_STREQ(args, "");
    EXPECT_FALSE(selection.isJdk());
}

TEST_F(RuntimeSelectionTest, PluginHomeFolderThatDoesNotExistIsGivenAsRead) {
    const std::string missing = path({defaultPluginHome(), "gone"});
    // The value is stored directly, and neither a folder nor a short form is set up for it. The
    // stored text must come back unchanged and the call must still succeed.
    fake::registry(platform::Hive::LocalMachine)
        .setValue(kProductKey, "JavaHome", platform::RegistryValue::string(missing));
    EXPECT_TRUE(selection.GetPluginHome(home));
    EXPECT_EQ(std::string(home), missing);
}

TEST_F(RuntimeSelectionTest, UnreadableEmptyOrRelativeJavaHomeLeavesTheRuntimeHomeEmpty) {
    struct Case {
        const char* name;
        const char* javaHome;  // null: no value
    };
    // The relative folder exists below the current folder, and its short form (on Linux the
    // canonical path) is absolute: only the stored value tells.
    const Case cases[] = {{"no value", nullptr}, {"empty", ""}, {"relative", "lumiox"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind, such as its JavaHome value; the folder and its
        // files are therefore laid out again in each round.
        fake::reset();
        fake::setShortPath("lumiox", defaultPluginHome());
        fake::addFile(path({"lumiox", "lib", "plugin.jar"}));
        // A null leaves the value out altogether, which is a different case from storing an empty
        // string.
        if (c.javaHome != nullptr)
            fake::registry(platform::Hive::LocalMachine)
                .setValue(kProductKey, "JavaHome", platform::RegistryValue::string(c.javaHome));
        installVmLibrary("lumiox", "client");
        // The fixture's selection would keep the first case's choice, so each case asks one of its
        // own.
        RuntimeSelection fresh;
        EXPECT_FALSE(fresh.GetPluginHome(home));
        EXPECT_STREQ(home, "");
        // The two questions differ when there is no usable folder: GetPluginHome fails, while
        // GetRuntimeHome succeeds with an empty string.
        EXPECT_TRUE(fresh.GetRuntimeHome(home));
        EXPECT_STREQ(home, "");
    }
}

TEST_F(RuntimeSelectionTest, TheRuntimeIsChosenOnce) {
    setJavaHome(defaultPluginHome());
    // This first question fixes the choice; the registry change that follows must have no effect
    // on it.
    selection.GetRuntimeHome(home);
    setJavaHome(path({defaultPluginHome(), "other"}));
    selection.GetRuntimeHome(home);
    EXPECT_EQ(std::string(home), defaultPluginHome());
    // The plug-in home is read with the selection: a later change of the registry is not seen
    // by this selection, and a new one reads afresh.
    EXPECT_TRUE(selection.GetPluginHome(home));
    EXPECT_EQ(std::string(home), defaultPluginHome());
    RuntimeSelection next;
    EXPECT_TRUE(next.GetPluginHome(home));
    EXPECT_EQ(std::string(home), path({defaultPluginHome(), "other"}));
}

// --- the deployment properties file ---------------------------------------------------------

const std::string kPathKey = "deployment.lumx.jre.1.6.0_04.path";
const std::string kArgsKey = "deployment.lumx.jre.1.6.0_04.args";
const std::string kOsArchKey = "deployment.lumx.jre.1.6.0_04.osarch";
const std::string kOsNameKey = "deployment.lumx.jre.1.6.0_04.osname";
const std::string kTypeKey = "lumiox.jre.type";
// The osarch value of this build, and that of the other Windows width, which stops the reading
// like any foreign one: a 32-bit and a 64-bit library share the user's file.
const std::string kOwnArch = platform::kBuildOsArch;
const std::string kOtherWidthArch = kOwnArch == "amd64" ? "x86" : "amd64";
// Whether a path line's folder with only the server VM library is used: a 64-bit runtime has
// no client VM.
const bool kServerVmServesAPathLine = std::size(platform::kPathLineVmPathFormats) == 2;

// Absolute in the form of the build's platform. Folders built on a root that did not count as
// absolute would be refused as relative path lines.
std::string userRoot() { return platform::kPathSeparator == '\\' ? "C:\\Users\\ann" : "/home/ann"; }


// A folder as the Java side stores it: every colon, backslash and slash escaped.
std::string asJavaWritesIt(const std::string& text) {
    // For example, C:\jre6 becomes C\:\\jre6, and /jre6 becomes \/jre6.
    std::string escaped;
    for (char c : text) {
        if (c == ':' || c == '\\' || c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Ends in a line feed, so that several calls can be joined with + into the content of a file. Key
// and value go in as given, which lets a case place blanks, escapes or NUL bytes in them.
std::string line(const std::string& key, const std::string& value) { return key + "=" + value + "\n"; }
// The backslashes are doubled because the reader undoes escapes: written plainly, C:\tools would
// come back with a tab in it.
std::string pathLine(const std::string& folder) { return line(kPathKey, escapeBackslashes(folder)); }
// Leaves the value unescaped, unlike pathLine, so that the cases can write escape sequences
// themselves.
std::string argsLine(const std::string& value) { return line(kArgsKey, value); }

std::string upperCase(std::string text) {
    // Changes ASCII letters only; digits, dots and underscores stay, so the result differs from
    // the key in letter case alone.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// kRefused is a file that exists with its content but cannot be opened, as opposed to one that is
// not there.
enum class PropertiesFile { kAbsent, kPresent, kRefused };

// The user's profile folder names where the file is, so that no system folder takes part.
class DeploymentPropertiesFileTest : public PlatformTest {
protected:
    // Members are initialised in the order of their declaration, so this one must stay above
    // propertiesPath, which is built from it.
    const std::string profile = path({userRoot(), "profile"});
    const std::string propertiesPath = path({profile, "Orvane", "Java", "Deployment", "deployment.properties"});
    const std::string pluginHome = defaultPluginHome();
    // A runtime with the client VM library, and the short form the system gives its folder.
    const std::string runtime = path({userRoot(), "Java Runtimes", "jre6"});
    // Differs from the long form, so an expected home tells whether the short form was delivered.
    const std::string runtimeShort = path({userRoot(), "JAVARU~1", "jre6"});
    // A JDK: the VM library below the folder, the runtime in its "jre" subfolder.
    const std::string jdk = path({userRoot(), "jdk6"});
    // A folder without the client VM library, and one with only the server VM library.
    const std::string noVm = path({userRoot(), "empty"});
    const std::string serverOnly = path({userRoot(), "server only"});
    const std::string relativeRuntime = path({"Java Runtimes", "jre6"});

    // Builds the whole fake surroundings of one case from nothing. It has to run before the
    // selection is asked its first question, since the answers are kept from then on.
    void layOut(PropertiesFile file, const std::string& content, bool javaHome) {
        fake::reset();
        // The version cache has a reset of its own beside that of the fakes; without it a version
        // found for one case could serve the next.
        config::resetVersionCacheForTesting();
        // Leads the search for the properties file to the profile folder, below which
        // propertiesPath lies.
        fake::setEnv("USER_LMX_PROFILE", profile);
        if (file == PropertiesFile::kPresent) fake::setFileContent(propertiesPath, content);
        if (file == PropertiesFile::kRefused) {
            // The content is set here too: if the file were read after all, its path and args
            // lines would show up in the answers.
            fake::setFileContent(propertiesPath, content);
            fake::setOpenRefused(propertiesPath);
        }
        // Without JavaHome there is no plug-in home, and a refused path line has nothing to fall
        // back on.
        if (javaHome) setJavaHome(pluginHome);
        // Gives the plug-in home a jre subfolder, the runtime expected when the type is JDK and
        // the path line was refused.
        fake::addFile(path({pluginHome, "jre"}));
        // This folder gets no jre subfolder. The cases that name it together with type JDK rely on
        // that to end with an empty home.
        fake::setShortPath(runtime, runtimeShort);
        fake::addFile(vmLibraryPath(runtime, "client"));
        // No short form is set for this folder or for serverOnly, so both are expected back under
        // their long names.
        fake::addFile(jdk);
        fake::addFile(vmLibraryPath(jdk, "client"));
        fake::addFile(path({jdk, "jre"}));
        // The folder exists but holds no VM library, so a path line naming it is refused for the
        // library and not for a missing folder.
        fake::addFile(noVm);
        fake::addFile(serverOnly);
        fake::addFile(vmLibraryPath(serverOnly, "server"));
        // A runtime below the host's current folder: a relative path line names it.
        fake::addFile(relativeRuntime);
        fake::setShortPath(relativeRuntime, runtimeShort);
        fake::addFile(vmLibraryPath(relativeRuntime, "client"));
    }
};

// Runs each row through a fresh layout and a fresh selection, asks the three questions twice, and
// checks that the file was opened once and closed again.
TEST_F(DeploymentPropertiesFileTest, SelectsTheRuntimeTheFileNames) {
    struct Case {
        const char* name;
        PropertiesFile file;
        // A std::string carries its own length: some rows put a NUL byte inside, where a plain C
        // string would end.
        std::string content;
        // The expected home. A refused path line also displaces an earlier good one: runtime
        // followed by relativeRuntime gives pluginHome, not runtimeShort.
        std::string home;
        std::string args;
        // The expected isJdk answer. It follows the type line, so it is true even where the home
        // is empty or is the plug-in home.
        bool jdk;
        // An input like file and content, not an expectation: whether layOut sets JavaHome to
        // pluginHome.
        bool javaHome;
    };
    const PropertiesFile absent = PropertiesFile::kAbsent, present = PropertiesFile::kPresent,
                         refused = PropertiesFile::kRefused;
    // The result is the same whether the type line stands before or after the path line, so jre
    // cannot be added before both have been read.
    const std::string jdkRuntime = path({jdk, "jre"});
    // Expected when the type is JDK and a refused path line has put the plug-in home in place.
    // With no path line at all, type JDK leaves the plug-in home as it is, without jre.
    const std::string pluginJre = path({pluginHome, "jre"});
    // The longest value that fits the args buffer with its terminator. One character more and the
    // line is ignored, so an earlier args line stays in force.
    const std::string longArgs(1023, 'a');
    // Long lines are read in pieces of 2048 characters, each judged like a line of its own. After
    // 2048 x the args key starts the second piece and is found. After 2047 x the first piece takes
    // the key's leading d, so the second begins with "eployment" and matches nothing. A foreign
    // osarch or osname only stops the reading: a path line before it still counts, an args line
    // after it does not.
    const Case cases[] = {
        // Where there is nothing to read, the plug-in home serves.
        {"no file", absent, "", pluginHome, "", false, true},
        {"a file that cannot be opened", refused, pathLine(runtime) + argsLine("-Xa"), pluginHome, "", false, true},
        {"empty file", present, "", pluginHome, "", false, true},
        {"comments only", present, "#" + pathLine(runtime) + "# " + argsLine("-Xa") + "#\n", pluginHome, "", false,
         true},

        // The path line.
        {"a path line", present, pathLine(runtime), runtimeShort, "", false, true},
        {"a key in capitals", present, line(upperCase(kPathKey), escapeBackslashes(runtime)), runtimeShort, "", false,
         true},
        {"blanks around the equals sign", present, line(kPathKey + " ", " " + escapeBackslashes(runtime)),
         pluginHome, "", false, true},
        {"a blank before the equals sign", present, line(kPathKey + " ", escapeBackslashes(runtime)), pluginHome, "",
         false, true},
        {"a blank after the equals sign", present, line(kPathKey, " " + escapeBackslashes(runtime)), pluginHome, "",
         false, true},
        {"a path as Java writes it", present, line(kPathKey, asJavaWritesIt(runtime)), runtimeShort, "", false, true},
        {"an escaped key is no key", present, line("deployment\\.lumx.jre.1.6.0_04.path", escapeBackslashes(runtime)),
         pluginHome, "", false, true},
        {"a folder without the client VM library", present, pathLine(noVm), pluginHome, "", false, true},
        {"a folder with only the server VM library", present, pathLine(serverOnly),
         kServerVmServesAPathLine ? serverOnly : pluginHome, "", false, true},
        {"two path lines: the later wins", present, pathLine(runtime) + pathLine(jdk), jdk, "", false, true},
        // A relative folder is not looked in, though one of that name lies below the current folder.
        {"a relative path line", present, pathLine(relativeRuntime), pluginHome, "", false, true},
        {"a relative path line after a good one", present, pathLine(runtime) + pathLine(relativeRuntime),
         pluginHome, "", false, true},
        {"a relative path line and no JavaHome", present,
         argsLine("-Xbefore") + pathLine(relativeRuntime) + argsLine("-Xafter"), "", "-Xbefore", false, false},
        // With no plug-in home to fall back on, the reading stops at the path line.
        {"no client VM library and no JavaHome", present, argsLine("-Xbefore") + pathLine(noVm) + argsLine("-Xafter"),
         "", "-Xbefore", false, false},

        // A foreign system stops the reading where it is named.
        {"osarch of the other width before the path", present,
         line(kOsArchKey, kOtherWidthArch) + pathLine(runtime) + argsLine("-Xa"), pluginHome, "", false, true},
        {"osarch of the other width after the path", present,
         pathLine(runtime) + line(kOsArchKey, kOtherWidthArch) + argsLine("-Xa"), runtimeShort, "", false, true},
        {"osarch of another machine before the path", present,
         line(kOsArchKey, "sparc") + pathLine(runtime) + argsLine("-Xa"), pluginHome, "", false, true},
        {"osname of another system before the path", present, line(kOsNameKey, "Linux") + pathLine(runtime),
         pluginHome, "", false, true},
        {"osarch and osname in other letter case go on", present,
         line(kOsArchKey, upperCase(kOwnArch)) + line(kOsNameKey, "windows") + pathLine(runtime) + argsLine("-Xa"),
         runtimeShort, "-Xa", false, true},

        // A JDK's runtime is its "jre" subfolder.
        {"type jdk in lower case", present, line(kTypeKey, "jdk") + pathLine(jdk), jdkRuntime, "", true, true},
        {"type after the path line", present, pathLine(jdk) + line(kTypeKey, "JDK"), jdkRuntime, "", true, true},
        {"a later type line does not clear it", present,
         line(kTypeKey, "JDK") + pathLine(jdk) + line(kTypeKey, "JRE"), jdkRuntime, "", true, true},
        {"another type changes nothing", present, line(kTypeKey, "JRE") + pathLine(runtime), runtimeShort, "", false,
         true},
        {"type JDK without a path line", present, line(kTypeKey, "JDK"), pluginHome, "", true, true},
        {"type JDK, the path's folder without the VM library", present, line(kTypeKey, "JDK") + pathLine(noVm),
         pluginJre, "", true, true},
        {"type JDK, a folder without jre", present, line(kTypeKey, "JDK") + pathLine(runtime), "", "", true, true},

        // The args line.
        {"two args lines: the later wins", present, argsLine("-Xa") + argsLine("-Xb"), pluginHome, "-Xb", false,
         true},
        {"args of 1023 characters", present, argsLine(longArgs), pluginHome, longArgs, false, true},
        {"args over 1023 characters are ignored", present, argsLine("-Xfirst") + argsLine(longArgs + "a"),
         pluginHome, "-Xfirst", false, true},
        {"a value holding equals signs", present, argsLine("-Da=b=c"), pluginHome, "-Da=b=c", false, true},
        {"a colon is no separator", present, kArgsKey + ":-Xa\n", pluginHome, "", false, true},
        {"other versions' keys are ignored", present,
         line("deployment.lumx.jre.1.5.0.args", "-Xold") + line(kArgsKey + ".extra", "-Xextra"), pluginHome, "",
         false, true},

        // Escapes in values.
        {"tab, line feed, carriage return, form feed", present, argsLine("-Da=\\t\\n\\r\\f."), pluginHome,
         "-Da=\t\n\r\f.", false, true},
        {"a Latin-1 character", present, argsLine("-Dn=Ren\\u00e9"), pluginHome, "-Dn=Ren\xE9", false, true},
        {"a character the code page lacks", present, argsLine("-Dn=\\u4e2d"), pluginHome, "-Dn=?", false, true},
        {"a raw byte above 127", present, argsLine("-Dn=Ren\xE9"), pluginHome, "-Dn=Ren\xE9", false, true},
        {"a u escape without four digits", present, argsLine("-Da=\\t\\:\\u12G4"), pluginHome, "-Da=\\t\\:\\u12G4",
         false, true},
        {"a u escape cut by the end", present, argsLine("-Da=\\:\\u12"), pluginHome, "-Da=\\:\\u12", false, true},
        {"a backslash at the end is dropped", present, argsLine("-Xa\\"), pluginHome, "-Xa", false, true},
        {"a backslash at the end does not join lines", present, argsLine("-Xa\\") + "-Xb\n", pluginHome, "-Xa",
         false, true},

        // Keys and values end at a NUL byte, escaped or not.
        {"a NUL ends the key", present, line(kTypeKey + std::string(1, '\0') + "x", "JDK"), pluginHome, "", true,
         true},
        {"a NUL ends the value", present, line(kOsArchKey, kOwnArch + std::string(1, '\0') + "64") + argsLine("-Xa"),
         pluginHome, "-Xa", false, true},
        {"an escaped NUL ends the value", present, line(kTypeKey, "JDK\\u0000x"), pluginHome, "", true, true},
        {"a NUL ends the args", present, argsLine("-Xa" + std::string(1, '\0') + "-Xb"), pluginHome, "-Xa", false,
         true},

        // Comments: "#" in the first column only.
        {"a commented path line", present, "#" + pathLine(runtime), pluginHome, "", false, true},
        {"a path line after a blank", present, " " + pathLine(runtime), pluginHome, "", false, true},
        {"a blank before the #", present, " #" + pathLine(runtime), pluginHome, "", false, true},

        // Line ends as text mode reads them.
        {"CRLF line ends", present,
         kPathKey + "=" + escapeBackslashes(runtime) + "\r\n" + kArgsKey + "=-Xa\r\n", runtimeShort, "-Xa", false,
         true},
        {"a lone carriage return stays", present, argsLine("-Xa\r-Xb"), pluginHome, "-Xa\r-Xb", false, true},
        {"a carriage return at the end of the file stays", present, kArgsKey + "=-Xa\r", pluginHome, "-Xa\r", false,
         true},
        {"no line feed at the end", present, kArgsKey + "=-Xa", pluginHome, "-Xa", false, true},
        {"Ctrl-Z ends the file", present, argsLine("-Xa") + "\x1a" + argsLine("-Xb"), pluginHome, "-Xa", false,
         true},
        {"Ctrl-Z within a line", present, argsLine("-Xa\x1a-Xb"), pluginHome, "-Xa", false, true},
        {"a key at character 2049 of a line", present, std::string(2048, 'x') + argsLine("-Xpiece"), pluginHome,
         "-Xpiece", false, true},
        {"a key at character 2048 of a line", present, std::string(2047, 'x') + argsLine("-Xpiece"), pluginHome, "",
         false, true},
    };
    // The case name goes into the trace, since all rows fail at the same few lines and could not
    // be told apart otherwise.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layOut(c.file, c.content, c.javaHome);
        RuntimeSelection selection;
        // Whichever question comes first, the answers are the same and the file is read once.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first questions" : "asked again");
            char home[260];
            char args[1024];
            EXPECT_TRUE(selection.GetRuntimeHome(home));
            EXPECT_EQ(std::string(home), c.home);
            EXPECT_TRUE(selection.GetRuntimeArgs(args));
            EXPECT_EQ(std::string(args), c.args);
            EXPECT_EQ(selection.isJdk(), c.jdk);
        }
        // One is expected for absent and refused files too: a failed attempt counts, and the
        // second round must not try again.
        EXPECT_EQ(fake::fileOpens(propertiesPath), 1);
        // The file must not stay open once the questions are answered.
        EXPECT_EQ(fake::filesOpenNow(), 0);
    }
}

TEST_F(DeploymentPropertiesFileTest, FileIsReadOnceWhicheverQuestionComesFirst) {
    layOut(PropertiesFile::kPresent, pathLine(runtime) + argsLine("-Xa"), true);
    RuntimeSelection selection;
    char args[1024];
    char home[260];
    // Asking for the arguments first must take in the path line as well, as the runtime home asked
    // for further down shows.
    EXPECT_TRUE(selection.GetRuntimeArgs(args));
    EXPECT_STREQ(args, "-Xa");
    EXPECT_EQ(fake::filesOpenNow(), 0);
    // A file changed after the choice is not seen.
    fake::setFileContent(propertiesPath, argsLine("-Xb"));
    // The plug-in home stays what JavaHome says, though the file has chosen another runtime.
    EXPECT_TRUE(selection.GetPluginHome(home));
    EXPECT_EQ(std::string(home), pluginHome);
    EXPECT_TRUE(selection.GetRuntimeHome(home));
    EXPECT_EQ(std::string(home), runtimeShort);
    EXPECT_TRUE(selection.GetRuntimeArgs(args));
    EXPECT_STREQ(args, "-Xa");
    // Still the single opening from the first question, after four questions in all.
    EXPECT_EQ(fake::fileOpens(propertiesPath), 1);

    // A new selection reads afresh.
    RuntimeSelection next;
    EXPECT_TRUE(next.GetRuntimeArgs(args));
    EXPECT_STREQ(args, "-Xb");
    // The count runs on from the first selection, so two means one opening for each.
    EXPECT_EQ(fake::fileOpens(propertiesPath), 2);
}

// Records what the selection tells its observer.
struct RecordingObserver : SelectionObserver {
    // Holds copies of the texts, because string views own nothing and the tests compare the lines
    // only after the reading has ended.
    struct Told {
        uint32_t number;
        std::string text, key, value;
        Line outcome;
        // EXPECT_EQ needs this to compare whole vectors of lines.
        bool operator==(const Told& o) const {
            return number == o.number && text == o.text && key == o.key && value == o.value && outcome == o.outcome;
        }
    };
    std::vector<std::string> files;
    std::vector<Told> lines;
    // Kept as a list so that a test can assert that the home was told exactly once.
    std::vector<std::pair<std::string, Home>> homes;
    // The folder tried for the home told last, as it was before its short form was taken.
    std::string candidate;

    void propertiesFile(std::string_view path, bool opened) override {
        files.push_back(std::string(path) + (opened ? " opened" : " not opened"));
    }
    void propertyLine(uint32_t number, std::string_view text, std::string_view key, std::string_view value,
                      Line outcome) override {
        lines.push_back({number, std::string(text), std::string(key), std::string(value), outcome});
    }
    void runtimeHome(std::string_view home, Home reason, std::string_view tried) override {
        homes.emplace_back(std::string(home), reason);
        candidate = tried;
    }
};

// Lets GoogleTest print the lines when they do not match. It must stay in the namespace of
// RecordingObserver to be found by argument-dependent lookup. The outcome is printed as its
// number.
std::ostream& operator<<(std::ostream& out, const RecordingObserver::Told& t) {
    return out << t.number << " [" << t.text << "] key [" << t.key << "] value [" << t.value << "] outcome "
               << static_cast<int>(t.outcome);
}

TEST_F(DeploymentPropertiesFileTest, ObserverIsToldEveryLineItsNumberAndWhatItDid) {
    using Line = SelectionObserver::Line;
    // Exactly one reading piece long, so the k=v right behind it starts the next piece.
    const std::string piece(2048, 'x');
    // The order matters. The refused folder comes before the good one, which then wins, and the
    // foreign osarch stands next to last, because nothing behind it is read.
    const std::string content = "# settings\n\nno equals sign\n" + kPathKey + " =" + escapeBackslashes(runtime) +
                                "\n" + pathLine(noVm) + pathLine(runtime) + argsLine("-Xa\\u0041") +
                                argsLine(std::string(1024, 'a')) + line(kTypeKey, "JRE") + line(kOsArchKey, kOwnArch) +
                                line(kOsNameKey, "Windows") + piece + "k=v\n" + line(kOsArchKey, kOtherWidthArch) +
                                argsLine("-Xafter");
    layOut(PropertiesFile::kPresent, content, true);
    RecordingObserver observer;
    RuntimeSelection selection;
    // Has to come before the first question, because the file is read, and its lines are told,
    // during that call.
    selection.setObserver(&observer);
    char home[260];
    selection.GetRuntimeHome(home);

    EXPECT_EQ(observer.files, std::vector<std::string>{propertiesPath + " opened"});
    const std::vector<RecordingObserver::Told> expected = {
        {1, "# settings", "", "", Line::Comment},
        {2, "", "", "", Line::Blank},
        {3, "no equals sign", "", "", Line::NoEquals},
        {4, kPathKey + " =" + escapeBackslashes(runtime), kPathKey + " ", escapeBackslashes(runtime), Line::UnknownKey},
        {5, kPathKey + "=" + escapeBackslashes(noVm), kPathKey, noVm, Line::PathWithoutClientVm},
        {6, kPathKey + "=" + escapeBackslashes(runtime), kPathKey, runtime, Line::Path},
        {7, kArgsKey + "=-Xa\\u0041", kArgsKey, "-XaA", Line::Args},
        {8, kArgsKey + "=" + std::string(1024, 'a'), kArgsKey, std::string(1024, 'a'), Line::ArgsTooLong},
        {9, kTypeKey + "=JRE", kTypeKey, "JRE", Line::OtherType},
        {10, kOsArchKey + "=" + kOwnArch, kOsArchKey, kOwnArch, Line::OsArchMatches},
        {11, kOsNameKey + "=Windows", kOsNameKey, "Windows", Line::OsNameMatches},
        // A line longer than a piece is told piece by piece, under the one line number.
        {12, piece, "", "", Line::NoEquals},
        {12, "k=v", "k", "v", Line::UnknownKey},
        // The reading stops here: the last line is never looked at.
        {13, kOsArchKey + "=" + kOtherWidthArch, kOsArchKey, kOtherWidthArch, Line::OsArchStops},
    };
    EXPECT_EQ(observer.lines, expected);
    // Asserted rather than expected, because the next line reads element 0.
    ASSERT_EQ(observer.homes.size(), 1u);
    EXPECT_EQ(observer.homes[0], std::make_pair(runtimeShort, SelectionObserver::Home::Configured));
    // The candidate is the long folder named in the file, while the home told is its short form.
    EXPECT_EQ(observer.candidate, runtime);
    EXPECT_EQ(std::string(home), runtimeShort);
}

TEST_F(DeploymentPropertiesFileTest, ObserverIsToldWhereTheRuntimeHomeCameFrom) {
    using Home = SelectionObserver::Home;
    struct Case {
        const char* name;
        PropertiesFile file;
        std::string content;
        bool javaHome;
        // The one entry that propertiesFile is expected to record, ending in "opened" or "not
        // opened".
        std::string file_told;
        std::string home;
        Home reason;
        // The folder expected as tried. It is empty where no path line was read, and the plug-in
        // home where that stepped in for a refused folder.
        std::string candidate;
    };
    // A refusal is not held against a later path line: noVm followed by runtime ends as
    // Configured. With type JDK and runtime, the folder tried is its jre subfolder, which does not
    // exist, so the home is empty and the reason is NoShortForm.
    const Case cases[] = {
        {"no file", PropertiesFile::kAbsent, "", true, propertiesPath + " not opened", pluginHome, Home::PluginHome, ""},
        {"no file and no JavaHome", PropertiesFile::kAbsent, "", false, propertiesPath + " not opened", "",
         Home::NoPluginHome, ""},
        {"a folder without the client VM library", PropertiesFile::kPresent, pathLine(noVm), true,
         propertiesPath + " opened", pluginHome, Home::InsteadOfRefusedPath, pluginHome},
        {"a refused path line, then a good one", PropertiesFile::kPresent, pathLine(noVm) + pathLine(runtime), true,
         propertiesPath + " opened", runtimeShort, Home::Configured, runtime},
        {"a JDK", PropertiesFile::kPresent, line(kTypeKey, "JDK") + pathLine(jdk), true, propertiesPath + " opened",
         path({jdk, "jre"}), Home::ConfiguredJdkRuntime, path({jdk, "jre"})},
        {"a JDK without jre", PropertiesFile::kPresent, line(kTypeKey, "JDK") + pathLine(runtime), true,
         propertiesPath + " opened", "", Home::NoShortForm, path({runtime, "jre"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layOut(c.file, c.content, c.javaHome);
        RecordingObserver observer;
        RuntimeSelection selection;
        selection.setObserver(&observer);
        char home[260];
        selection.GetRuntimeHome(home);
        // Exactly one report is expected, whether or not the file could be opened.
        EXPECT_EQ(observer.files, std::vector<std::string>{c.file_told});
        ASSERT_EQ(observer.homes.size(), 1u);
        EXPECT_EQ(observer.homes[0], std::make_pair(c.home, c.reason));
        EXPECT_EQ(observer.candidate, c.candidate);
    }
}

}  // namespace
}  // namespace lmx::testing
