package com.orvane.deploy.util;

import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import javax.swing.SwingUtilities;

/**
 * Opens a web address in the system's web browser when the label it listens to is clicked with
 * the primary button; other buttons are left to the label's other listeners (a context menu).
 *
 * <p>The address goes to the native library unchanged, on the thread that clicked or called
 * {@link #open}, which waits until the browser has taken it. The library opens only http and
 * https addresses and drops every other one silently, as it drops an address the browser cannot
 * open. A null address is passed on as well; the library ignores it. When the library did not
 * register its native method (the Java side runs without it), opening does nothing.
 */
public class LinkMouseListener extends MouseAdapter {
    private final String url;

    public LinkMouseListener(String url) {
        this.url = url;
    }

    /** The address this listener opens; may be null. */
    public String getURL() {
        return url;
    }

    @Override
    public void mouseClicked(MouseEvent event) {
        if (SwingUtilities.isLeftMouseButton(event)) open();
    }

    /** Opens the address as a click does, for code that has no mouse event. */
    public void open() {
        try {
            launchLink(url);
        } catch (UnsatisfiedLinkError e) {
            // No library behind the Java side: there is no browser to hand the link to.
        }
    }

    private static native void launchLink(String url);
}
