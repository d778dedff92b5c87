package lmxbench;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.PrintWriter;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;

import orvane.plugin.JavaRunTime;

/**
 * The start-up benchmark's main class for the JDK's own launcher: it tells the plug-in's start-up
 * class its three folders, exactly as the library and the minimal host do, reports its resident
 * memory on the line the driver reads, and returns.
 *
 * <p>Arguments: runtime home, plug-in home, user profile, and optionally {@code --print-options
 * FILE} to write what the VM received in the hosts' format (after the measurement).
 */
public final class StartupMain {
    private StartupMain() {}

    public static void main(String[] args) throws IOException {
        if (args.length != 3 && !(args.length == 5 && args[3].equals("--print-options"))) {
            System.err.println("usage: StartupMain RUNTIME_HOME PLUGIN_HOME USER_PROFILE [--print-options FILE]");
            System.exit(2);
        }
        JavaRunTime.initEnvironment(args[0], args[1], args[2]);
        // The monotonic clock the native hosts and the driver read: the driver places this
        // moment within the process's whole time.
        long ready = System.nanoTime();
        long rss = residentKiB();
        if (args.length == 5) writeVmArguments(args[4]);
        System.out.println("startup-result entered_ns=-1 ready_ns=" + ready + " rss_kib=" + rss + " library_rss_kib=-1");
    }

    // VmRSS of /proc/self/status, read with the stream classes the VM has loaded already, so
    // that reading it costs this process no more than it costs the native hosts.
    private static long residentKiB() {
        byte[] buffer = new byte[8192];
        int length = 0;
        try (FileInputStream status = new FileInputStream("/proc/self/status")) {
            for (int read; length < buffer.length && (read = status.read(buffer, length, buffer.length - length)) > 0;)
                length += read;
        } catch (IOException e) {
            return -1;
        }
        String text = new String(buffer, 0, length, StandardCharsets.ISO_8859_1);
        int at = text.indexOf("VmRSS:");
        if (at < 0) return -1;
        int end = text.indexOf(" kB", at);
        return end < 0 ? -1 : Long.parseLong(text.substring(at + "VmRSS:".length(), end).trim());
    }

    private static void writeVmArguments(String path) throws IOException {
        try (PrintWriter out = new PrintWriter(path, "UTF-8")) {
            out.println("option -Djava.class.path=" + System.getProperty("java.class.path"));
            for (String argument : ManagementFactory.getRuntimeMXBean().getInputArguments())
                out.println("option " + argument);
            for (String name : new String[] {"lumiox.runtime.home", "lumiox.plugin.home", "lumiox.user.home"})
                out.println("property " + name + "=" + System.getProperty(name, ""));
        }
    }
}
