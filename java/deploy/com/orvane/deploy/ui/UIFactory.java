package com.orvane.deploy.ui;

import java.awt.AWTError;
import java.awt.GraphicsEnvironment;
import javax.swing.JDialog;
import javax.swing.JOptionPane;
import javax.swing.SwingUtilities;

/**
 * The plug-in's dialogs. The tray menu of the native library calls {@link #showAboutJavaDialog}
 * on its own thread, which must not wait for the user: the dialog is modeless, built and shown on
 * the event thread.
 *
 * <p>The folders come from the system properties that the plug-in's start-up class sets
 * ({@code lumiox.runtime.home}, {@code lumiox.plugin.home}); this jar is built without that class.
 */
public final class UIFactory {
    public static final String PRODUCT = Product.NAME;
    public static final String VERSION = Product.VERSION;
    static final String ABOUT_TITLE = "About Java";

    private UIFactory() {}

    /**
     * Shows the About dialog; without a display (or when the toolkit cannot be started) its text
     * goes to System.out instead.
     */
    public static void showAboutJavaDialog() {
        final String text = getAboutText();
        if (GraphicsEnvironment.isHeadless()) {
            System.out.println(text);
            return;
        }
        try {
            SwingUtilities.invokeLater(() -> {
                try {
                    showDialog(text);
                } catch (RuntimeException | LinkageError | AWTError e) {
                    System.out.println(text);
                }
            });
        } catch (RuntimeException | LinkageError | AWTError e) {
            System.out.println(text);
        }
    }

    /** What the About dialog says, one line per item; the folders only when they are known. */
    public static String getAboutText() {
        StringBuilder text = new StringBuilder();
        text.append(PRODUCT).append(" version ").append(VERSION).append('\n');
        text.append("Java version ").append(System.getProperty("java.version", "unknown"));
        text.append(" from ").append(System.getProperty("java.vendor", "an unknown vendor")).append('\n');
        text.append("Java VM ").append(System.getProperty("java.vm.name", "unknown")).append(' ');
        text.append(System.getProperty("java.vm.version", ""));
        appendFolder(text, "Runtime home", "lumiox.runtime.home");
        appendFolder(text, "Plug-in home", "lumiox.plugin.home");
        return text.toString();
    }

    private static void appendFolder(StringBuilder text, String label, String property) {
        String folder = System.getProperty(property);
        if (folder != null && !folder.isEmpty()) text.append('\n').append(label).append(": ").append(folder);
    }

    private static void showDialog(String text) {
        JOptionPane pane = new JOptionPane(text, JOptionPane.INFORMATION_MESSAGE);
        JDialog dialog = pane.createDialog(null, ABOUT_TITLE);
        dialog.setModal(false);
        // The OK button only hides a dialog made this way; nothing of it is kept afterwards.
        pane.addPropertyChangeListener(JOptionPane.VALUE_PROPERTY, event -> {
            if (event.getNewValue() != JOptionPane.UNINITIALIZED_VALUE) dialog.dispose();
        });
        dialog.setDefaultCloseOperation(JDialog.DISPOSE_ON_CLOSE);
        dialog.setVisible(true);
    }
}
