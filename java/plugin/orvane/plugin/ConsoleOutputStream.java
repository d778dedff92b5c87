package orvane.plugin;

import java.io.OutputStream;
import java.io.PrintStream;
import java.io.UnsupportedEncodingException;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;

/**
 * One of the VM's standard streams with a copy for the Java console: every byte goes to the
 * original stream unchanged, and is decoded, in the charset the replacing PrintStream encodes
 * with, into the console's text. A character split between two writes is decoded once its last
 * byte arrives.
 */
final class ConsoleOutputStream extends OutputStream {
    private final PrintStream original;
    private final ConsoleText text;
    private final CharsetDecoder decoder;
    // Bytes of a character whose end has not been written yet.
    private final ByteBuffer partial = ByteBuffer.allocate(16);

    private ConsoleOutputStream(PrintStream original, ConsoleText text, Charset charset) {
        this.original = original;
        this.text = text;
        this.decoder = charset.newDecoder()
                .onMalformedInput(CodingErrorAction.REPLACE)
                .onUnmappableCharacter(CodingErrorAction.REPLACE);
    }

    /**
     * A PrintStream in place of {@code original}, in the charset the VM gave that stream
     * ({@code stream} is "stdout" or "stderr"). Should that charset be unusable here, the
     * original stream is kept and the console does without its copy.
     */
    static PrintStream printStream(PrintStream original, ConsoleText text, String stream) {
        Charset charset = charsetOf(stream);
        try {
            return new PrintStream(new ConsoleOutputStream(original, text, charset), true, charset.name());
        } catch (UnsupportedEncodingException e) {
            return original;
        }
    }

    // The VM names the encoding of its standard streams in these properties when it differs
    // from the default (newer VMs always set the first).
    private static Charset charsetOf(String stream) {
        for (String property : new String[] {stream + ".encoding", "sun." + stream + ".encoding"}) {
            String name = System.getProperty(property);
            if (name == null) continue;
            try {
                return Charset.forName(name);
            } catch (IllegalArgumentException e) {
                // An unknown or malformed name: the next one, or the default.
            }
        }
        return Charset.defaultCharset();
    }

    @Override
    public synchronized void write(int b) {
        write(new byte[] {(byte) b}, 0, 1);
    }

    @Override
    public synchronized void write(byte[] bytes, int offset, int length) {
        original.write(bytes, offset, length);
        decode(bytes, offset, length);
    }

    @Override
    public synchronized void flush() {
        original.flush();
    }

    // Code that closes System.out must not take the process's stream or the console with it.
    @Override
    public void close() {
        flush();
    }

    private void decode(byte[] bytes, int offset, int length) {
        ByteBuffer in;
        if (partial.position() == 0) {
            in = ByteBuffer.wrap(bytes, offset, length);
        } else {
            partial.flip();
            in = ByteBuffer.allocate(partial.remaining() + length);
            in.put(partial).put(bytes, offset, length);
            in.flip();
            partial.clear();
        }
        CharBuffer out = CharBuffer.allocate(Math.max(16, (int) (in.remaining() * decoder.maxCharsPerByte()) + 1));
        StringBuilder decoded = new StringBuilder();
        while (true) {
            CoderResult result = decoder.decode(in, out, false);
            out.flip();
            decoded.append(out);
            out.clear();
            if (!result.isOverflow()) break;
        }
        // What is left is the start of a character; a decoder never leaves more than one.
        if (in.remaining() <= partial.remaining()) partial.put(in);
        text.append(decoded);
    }
}
