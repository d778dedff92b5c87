package orvane.plugin;

import java.io.PrintStream;

/**
 * The plug-in's Java start-up class. The native library calls {@link #initEnvironment} after
 * every start of the VM (a second start calls it again), and the tray menu calls
 * {@link #showJavaConsole} and {@link #isJavaConsoleVisible}.
 *
 * <p>{@code initEnvironment} keeps the three folders it is given, for the getters of this class
 * and, for code that is compiled without this class (the deploy jar), as system properties:
 * <ul>
 * <li>{@value #RUNTIME_HOME_PROPERTY}: the Java runtime the VM was started from;</li>
 * <li>{@value #PLUGIN_HOME_PROPERTY}: the plug-in's installation (its {@code bin} and {@code lib}
 * folders);</li>
 * <li>{@value #USER_HOME_PROPERTY}: the user's profile folder.</li>
 * </ul>
 * A folder the library could not name arrives as an empty string and is kept as one; a null
 * argument is kept as an empty string too, since a system property cannot be null.
 *
 * <p>The first call also routes {@code System.out} and {@code System.err} through the Java
 * console: what they print still reaches the process's own output unchanged, and the console
 * keeps a copy (the last {@value JavaConsole#CAPACITY} characters) to show in its window. Later
 * calls leave the streams as they are, so nothing is ever printed or kept twice.
 */
public final class JavaRunTime {
    public static final String RUNTIME_HOME_PROPERTY = "lumiox.runtime.home";
    public static final String PLUGIN_HOME_PROPERTY = "lumiox.plugin.home";
    public static final String USER_HOME_PROPERTY = "lumiox.user.home";

    private static volatile String runtimeHome;
    private static volatile String pluginHome;
    private static volatile String userProfile;

    // Guarded by JavaRunTime.class.
    private static boolean outputCaptured;

    private JavaRunTime() {}

    /** Called by the native library, in this order: runtime home, plug-in home, profile folder. */
    public static void initEnvironment(String runtimeHome, String pluginHome, String userProfile) {
        JavaRunTime.runtimeHome = keep(RUNTIME_HOME_PROPERTY, runtimeHome);
        JavaRunTime.pluginHome = keep(PLUGIN_HOME_PROPERTY, pluginHome);
        JavaRunTime.userProfile = keep(USER_HOME_PROPERTY, userProfile);
        captureOutput();
    }

    /** The runtime home of the last initEnvironment; null before the first. */
    public static String getRuntimeHome() {
        return runtimeHome;
    }

    /** The plug-in home of the last initEnvironment; null before the first. */
    public static String getPluginHome() {
        return pluginHome;
    }

    /** The user's profile folder of the last initEnvironment; null before the first. */
    public static String getUserProfile() {
        return userProfile;
    }

    /**
     * Shows or hides the Java console window. Without a display there is no window: the state is
     * kept all the same, and the output goes on reaching the process's own output.
     */
    public static void showJavaConsole(boolean visible) {
        JavaConsole.show(visible);
    }

    /** The state the last showJavaConsole asked for, or false once the user closed the window. */
    public static boolean isJavaConsoleVisible() {
        return JavaConsole.isVisible();
    }

    /** What the console keeps of System.out and System.err since initEnvironment (or Clear). */
    public static String getJavaConsoleText() {
        return JavaConsole.text().text();
    }

    /** Empties the console, as its Clear button does. */
    public static void clearJavaConsole() {
        JavaConsole.clear();
    }

    private static String keep(String property, String value) {
        String text = value == null ? "" : value;
        System.setProperty(property, text);
        return text;
    }

    private static synchronized void captureOutput() {
        if (outputCaptured) return;
        outputCaptured = true;
        System.setOut(capture(System.out, "stdout"));
        System.setErr(capture(System.err, "stderr"));
    }

    private static PrintStream capture(PrintStream original, String stream) {
        return ConsoleOutputStream.printStream(original, JavaConsole.text(), stream);
    }
}
