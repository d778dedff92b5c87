package orvane.plugin;

/**
 * Asks a profiling agent running in the VM to write out what it gathered. The native library
 * registers the method when it starts the VM.
 */
public final class WVexilUtil {
    private WVexilUtil() {}

    /**
     * True when the event that tells the agent the VM shuts down was handed to it; false when the
     * VM has no profiler interface (no modern VM has one) or no agent listens to it.
     */
    public static native boolean dumpVexilData();
}
