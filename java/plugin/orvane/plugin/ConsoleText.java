package orvane.plugin;

/**
 * The text of the Java console: what System.out and System.err printed, the newest
 * {@code capacity} characters of it. Positions count every character ever appended, so the
 * window can ask for what came after what it already shows; a clear starts a new generation.
 * Thread-safe; the listener runs outside the lock, on the thread that appended.
 */
final class ConsoleText {
    /** What came after a position, or everything kept when the reader must start over. */
    static final class Chunk {
        final String text;
        final boolean restart;
        final long end;
        final int generation;

        Chunk(String text, boolean restart, long end, int generation) {
            this.text = text;
            this.restart = restart;
            this.end = end;
            this.generation = generation;
        }
    }

    private final int capacity;
    private final StringBuilder kept = new StringBuilder();
    private long start;  // the position of kept's first character
    private int generation;
    private volatile Runnable listener;

    ConsoleText(int capacity) {
        this.capacity = capacity;
    }

    int capacity() {
        return capacity;
    }

    void setListener(Runnable listener) {
        this.listener = listener;
    }

    void append(CharSequence text) {
        if (text.length() == 0) return;
        synchronized (this) {
            kept.append(text);
            // Trimmed to three quarters at a time, so that a full console does not move its
            // whole text for every character appended.
            if (kept.length() > capacity) {
                int excess = kept.length() - capacity * 3 / 4;
                kept.delete(0, excess);
                start += excess;
            }
        }
        notifyListener();
    }

    synchronized String text() {
        return kept.toString();
    }

    void clear() {
        synchronized (this) {
            start += kept.length();
            kept.setLength(0);
            generation++;
        }
        notifyListener();
    }

    synchronized Chunk since(long position, int readerGeneration) {
        long end = start + kept.length();
        if (readerGeneration != generation || position < start)
            return new Chunk(kept.toString(), true, end, generation);
        return new Chunk(kept.substring((int) Math.min(position - start, kept.length())), false, end, generation);
    }

    private void notifyListener() {
        Runnable current = listener;
        if (current != null) current.run();
    }
}
