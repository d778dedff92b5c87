import com.orvane.deploy.util.LinkMouseListener;
import java.awt.Component;
import java.awt.Container;
import java.awt.Dialog;
import java.awt.Frame;
import java.awt.GraphicsEnvironment;
import java.awt.Window;
import java.awt.event.MouseEvent;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicReference;
import javax.swing.JLabel;
import javax.swing.JOptionPane;
import javax.swing.JTextArea;
import javax.swing.SwingUtilities;

/**
 * Java code of the tests of the plug-in's Java side, called through JNI from the test process.
 * The link and profiler calls run on Java threads of their own, as applet code would make them,
 * and answer what went wrong as text ("" when nothing did), so that an exception on those threads
 * reaches the test too; the window queries run on the event thread.
 */
public final class LmxJavaSideProbe {
    private LmxJavaSideProbe() {}

    /**
     * Clicks a link label for each address, with the mouse button of the same index, each on a
     * new Java thread, all released at once; returns when every click has returned.
     */
    public static String clickLinks(String[] addresses, int[] buttons) throws InterruptedException {
        final CountDownLatch go = new CountDownLatch(1);
        final AtomicReference<String> failure = new AtomicReference<>("");
        List<Thread> threads = new ArrayList<>();
        for (int i = 0; i < addresses.length; i++) {
            final String address = addresses[i];
            final int button = buttons[i];
            Thread thread = new Thread(() -> {
                try {
                    JLabel label = new JLabel(address == null ? "(no address)" : address);
                    label.addMouseListener(new LinkMouseListener(address));
                    MouseEvent click = new MouseEvent(label, MouseEvent.MOUSE_CLICKED, System.currentTimeMillis(), 0,
                            2, 2, 1, false, button);
                    go.await();
                    label.dispatchEvent(click);
                } catch (Throwable t) {
                    failure.compareAndSet("", address + ": " + t);
                }
            }, "link click " + i);
            thread.start();
            threads.add(thread);
        }
        go.countDown();
        for (Thread thread : threads) thread.join();
        return failure.get();
    }

    /** Opens an address through LinkMouseListener.open on a new Java thread. */
    public static String openLink(final String address) throws InterruptedException {
        return onJavaThread(() -> new LinkMouseListener(address).open());
    }

    /** "true" or "false" as dumpVexilData answers on a new Java thread, else what went wrong. */
    public static String dumpVexilData() throws InterruptedException {
        final AtomicBoolean answer = new AtomicBoolean();
        String failure = onJavaThread(() -> answer.set(orvane.plugin.WVexilUtil.dumpVexilData()));
        return failure.isEmpty() ? String.valueOf(answer.get()) : failure;
    }

    public static boolean isHeadless() {
        return GraphicsEnvironment.isHeadless();
    }

    /**
     * "shown", "hidden" or "none": the state of the frame or dialog with that title, seen from the
     * event thread, after what was queued there before this call.
     */
    public static String windowState(final String title) throws Exception {
        final AtomicReference<String> state = new AtomicReference<>("none");
        SwingUtilities.invokeAndWait(() -> {
            Window window = windowTitled(title);
            if (window != null) state.set(window.isShowing() ? "shown" : "hidden");
        });
        return state.get();
    }

    /** The text that the window with that title shows (its text area or its message). */
    public static String windowText(final String title) throws Exception {
        final AtomicReference<String> text = new AtomicReference<>("");
        SwingUtilities.invokeAndWait(() -> {
            Window window = windowTitled(title);
            if (window != null) text.set(textIn(window));
        });
        return text.get();
    }

    private static Window windowTitled(String title) {
        for (Window window : Window.getWindows()) {
            String its = window instanceof Frame ? ((Frame) window).getTitle()
                    : window instanceof Dialog ? ((Dialog) window).getTitle() : null;
            if (title.equals(its) && window.isDisplayable()) return window;
        }
        return null;
    }

    private static String textIn(Container container) {
        StringBuilder text = new StringBuilder();
        for (Component component : container.getComponents()) {
            if (component instanceof JTextArea) text.append(((JTextArea) component).getText());
            if (component instanceof JOptionPane) text.append(((JOptionPane) component).getMessage());
            if (component instanceof Container) text.append(textIn((Container) component));
        }
        return text.toString();
    }

    private static String onJavaThread(Runnable work) throws InterruptedException {
        final AtomicReference<String> failure = new AtomicReference<>("");
        Thread thread = new Thread(() -> {
            try {
                work.run();
            } catch (Throwable t) {
                failure.set(t.toString());
            }
        }, "probe");
        thread.start();
        thread.join();
        return failure.get();
    }
}
