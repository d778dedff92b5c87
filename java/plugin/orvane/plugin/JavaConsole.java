package orvane.plugin;

import java.awt.AWTError;
import java.awt.BorderLayout;
import java.awt.FlowLayout;
import java.awt.Font;
import java.awt.GraphicsEnvironment;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.util.concurrent.atomic.AtomicBoolean;
import javax.swing.JButton;
import javax.swing.JFrame;
import javax.swing.JPanel;
import javax.swing.JScrollPane;
import javax.swing.JTextArea;
import javax.swing.SwingUtilities;
import javax.swing.WindowConstants;
import javax.swing.text.BadLocationException;
import javax.swing.text.Document;

/**
 * The Java console: the text that System.out and System.err printed, and the window that shows
 * it when the VM has a display. The visible state is a flag of its own, answered at once from any
 * thread; the window follows it on the event thread. Without a display (or when the toolkit cannot
 * be started) there is no window, and no AWT code runs at all: the flag is kept, and the text is
 * gathered as always.
 */
final class JavaConsole {
    static final int CAPACITY = 256 * 1024;
    static final String TITLE = "Java Console";

    private static final ConsoleText TEXT = new ConsoleText(CAPACITY);
    private static volatile boolean visible;
    private static volatile boolean windowUnavailable;
    // Set on the event thread once the window exists; new text is then passed on to it.
    private static volatile Window window;
    private static final AtomicBoolean refreshPending = new AtomicBoolean();

    // A class rather than a lambda: initEnvironment runs this on the VM's start-up path, where
    // the first lambda of a VM would cost several milliseconds of bootstrapping.
    static {
        TEXT.setListener(new Runnable() {
            @Override
            public void run() {
                textChanged();
            }
        });
    }

    private JavaConsole() {}

    static ConsoleText text() {
        return TEXT;
    }

    static boolean isVisible() {
        return visible;
    }

    static void show(boolean show) {
        visible = show;
        onEventThread(JavaConsole::followVisibleState);
    }

    static void clear() {
        TEXT.clear();
    }

    private static boolean windowPossible() {
        return !windowUnavailable && !GraphicsEnvironment.isHeadless();
    }

    // Runs a task on the event thread, unless there is no window to be had.
    private static void onEventThread(Runnable task) {
        if (!windowPossible()) return;
        try {
            SwingUtilities.invokeLater(() -> {
                try {
                    task.run();
                } catch (RuntimeException | LinkageError | AWTError e) {
                    giveUpWindow(e);
                }
            });
        } catch (RuntimeException | LinkageError | AWTError e) {
            giveUpWindow(e);
        }
    }

    // A display that the toolkit cannot use: the console goes on without a window, as it does
    // without a display, and says so once on the process's own error output.
    private static void giveUpWindow(Throwable cause) {
        if (windowUnavailable) return;
        windowUnavailable = true;
        window = null;
        System.err.println("Java console: no window (" + cause + ")");
    }

    // Event thread: the window shows what the last show asked for, whatever order requests came in.
    private static void followVisibleState() {
        boolean show = visible;
        Window current = window;
        if (current == null) {
            if (!show) return;
            current = new Window();
            window = current;
        }
        if (show) {
            current.refresh();
            current.frame.setVisible(true);
            current.frame.toFront();
        } else {
            current.frame.setVisible(false);
        }
    }

    // Any thread, after text was appended or cleared: one refresh at a time is queued.
    private static void textChanged() {
        if (window == null) return;
        if (!refreshPending.compareAndSet(false, true)) return;
        onEventThread(() -> {
            refreshPending.set(false);
            Window current = window;
            if (current != null) current.refresh();
        });
    }

    /** The console window. Event thread only. */
    private static final class Window {
        final JFrame frame = new JFrame(TITLE);
        private final JTextArea area = new JTextArea(24, 80);
        private long shownEnd;
        private int shownGeneration;

        Window() {
            area.setEditable(false);
            area.setLineWrap(false);
            area.setFont(new Font(Font.MONOSPACED, Font.PLAIN, 12));
            JButton clear = new JButton("Clear");
            clear.addActionListener(e -> TEXT.clear());
            JButton close = new JButton("Close");
            close.addActionListener(e -> closedByUser());
            JPanel buttons = new JPanel(new FlowLayout(FlowLayout.CENTER));
            buttons.add(clear);
            buttons.add(close);
            frame.getContentPane().add(new JScrollPane(area), BorderLayout.CENTER);
            frame.getContentPane().add(buttons, BorderLayout.SOUTH);
            frame.setDefaultCloseOperation(WindowConstants.DO_NOTHING_ON_CLOSE);
            frame.addWindowListener(new WindowAdapter() {
                @Override
                public void windowClosing(WindowEvent e) {
                    closedByUser();
                }
            });
            frame.pack();
            frame.setLocationByPlatform(true);
        }

        // The user's close counts as a request to hide: the state says so at once.
        private void closedByUser() {
            visible = false;
            frame.setVisible(false);
        }

        void refresh() {
            ConsoleText.Chunk chunk = TEXT.since(shownEnd, shownGeneration);
            if (chunk.restart) {
                area.setText(chunk.text);
            } else if (!chunk.text.isEmpty()) {
                area.append(chunk.text);
            }
            shownEnd = chunk.end;
            shownGeneration = chunk.generation;
            Document document = area.getDocument();
            int excess = document.getLength() - TEXT.capacity();
            if (excess > 0) {
                try {
                    document.remove(0, excess);
                } catch (BadLocationException e) {
                    area.setText(TEXT.text());
                }
            }
            area.setCaretPosition(document.getLength());
        }
    }
}
