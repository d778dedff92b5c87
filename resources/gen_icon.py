#!/usr/bin/env python3
"""Draws the product icon and writes it as a Windows icon file.

The artwork is a "Q" in a rounded blue square, white with an orange tail, drawn from simple
shapes. Writes any of:

  --ico FILE  the icon file: twelve images, 16, 24, 32 and 48 pixels square, each at 4, 8 and
              32 bits per pixel;
  --rc FILE   a Win32 resource script that compiles the --ico file into lmxcore.dll as icon
              group 3001;
  --cpp FILE  a C++ source holding the same bytes as the --ico file, behind
              resources/icon_resource.h (the Linux build and the in-memory test platform answer
              icon loads from it).

Each image is a BITMAPINFOHEADER DIB, its height doubled for the colour (XOR) bitmap and the
1-bit transparency (AND) mask that follow, as the icon format has it. The 32-bit images carry
the anti-aliased artwork with its alpha; the 8-bit ones the same artwork reduced to 256 colours
by median cut; the 4-bit ones are drawn anew in the standard 16 colours, each shape in one flat
colour, since a reduced gradient turns to bands at that depth. Nothing depends on the order of
a hash or on the time, so every run writes the same bytes.

Standard library only.
"""

import argparse
import math
import os
import struct
import sys
import tempfile

SIZES = (16, 24, 32, 48)
BIT_COUNTS = (4, 8, 32)

# A load of the group with no size asked for (as the tray icon's load does) takes the size of
# the directory's first image, so the directory starts with the notification area's own size.
IMAGES = [(size, bits) for size in SIZES for bits in BIT_COUNTS]

# The 16 colours of the standard Windows palette, in their usual order.
STANDARD_16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK = (0, 0, 0)

# --- artwork -----------------------------------------------------------------------------------
# Coordinates are fractions of the image's side, x to the right and y downwards; a shape is a
# signed distance (negative inside) in those units.


def rounded_square(cx, cy, half, radius):
    def distance(x, y):
        qx = abs(x - cx) - (half - radius)
        qy = abs(y - cy) - (half - radius)
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return distance


def ring(cx, cy, outer, inner):
    middle = (outer + inner) / 2
    half_width = (outer - inner) / 2

    def distance(x, y):
        return abs(math.hypot(x - cx, y - cy) - middle) - half_width
    return distance


def capsule(x0, y0, x1, y1, radius):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def distance(x, y):
        t = min(max(((x - x0) * dx + (y - y0) * dy) / length2, 0.0), 1.0)
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - radius
    return distance


def vertical_gradient(top, bottom, y0, y1):
    def colour(x, y):
        t = min(max((y - y0) / (y1 - y0), 0.0), 1.0)
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return colour


def flat(rgb):
    return lambda x, y: rgb


BOX_HALF = 0.47
BOX_RADIUS = 0.2


def layers(size):
    """The shapes from back to front: (distance, colour of the 32-bit artwork, colour of the
    4-bit one). The border keeps at least a pixel, so the square stands out on any
    background."""
    border = max(1.0 / size, 0.035)
    return [
        (rounded_square(0.5, 0.5, BOX_HALF, BOX_RADIUS), flat((16, 44, 104)), STANDARD_16[4]),
        (rounded_square(0.5, 0.5, BOX_HALF - border, BOX_RADIUS - border),
         vertical_gradient((78, 150, 230), (24, 78, 168), 0.5 - BOX_HALF, 0.5 + BOX_HALF),
         STANDARD_16[12]),
        (ring(0.47, 0.46, 0.275, 0.155), flat((255, 255, 255)), STANDARD_16[15]),
        (capsule(0.56, 0.57, 0.76, 0.77, 0.062), flat((245, 166, 35)), STANDARD_16[11]),
    ]


def coverage(distance, x, y, size):
    """How much of the pixel around (x, y) the shape covers, from its distance in pixels: a
    one-pixel ramp across the edge."""
    return min(max(0.5 - distance(x, y) * size, 0.0), 1.0)


def pixel_centres(size):
    for row in range(size):
        for column in range(size):
            yield row, column, (column + 0.5) / size, (row + 0.5) / size


def draw_rgba(size):
    """The anti-aliased artwork: rows top to bottom of (r, g, b, a), 8 bits each, colour not
    premultiplied (as the icon format stores it); fully transparent pixels are (0, 0, 0, 0)."""
    shapes = layers(size)
    image = [[None] * size for _ in range(size)]
    for row, column, x, y in pixel_centres(size):
        colour = [0.0, 0.0, 0.0]
        alpha = 0.0
        for distance, paint, _ in shapes:
            a = coverage(distance, x, y, size)
            if a == 0.0:
                continue
            source = paint(x, y)
            out = a + alpha * (1.0 - a)
            colour = [(s * a + d * alpha * (1.0 - a)) / out for s, d in zip(source, colour)]
            alpha = out
        a8 = int(round(alpha * 255))
        if a8 == 0:
            image[row][column] = (0, 0, 0, 0)
        else:
            image[row][column] = tuple(min(max(int(round(c)), 0), 255) for c in colour) + (a8,)
    return image


def draw_flat(size):
    """The artwork in the standard 16 colours: rows of a colour or None (transparent). A pixel
    takes the front-most shape that covers at least half of it."""
    shapes = layers(size)
    image = [[None] * size for _ in range(size)]
    for row, column, x, y in pixel_centres(size):
        for distance, _, colour in shapes:
            if coverage(distance, x, y, size) >= 0.5:
                image[row][column] = colour
    return image


# --- colour reduction --------------------------------------------------------------------------

def median_cut(counts, boxes):
    """At most `boxes` colours standing for the weighted colours {rgb: count}: the box with the
    widest channel is split at its weighted median until there are enough, and each box gives
    its weighted mean."""
    pending = [sorted(counts.items())]
    while len(pending) < boxes:
        best = None
        for index, box in enumerate(pending):
            if len(box) < 2:
                continue
            for channel in range(3):
                values = [rgb[channel] for rgb, _ in box]
                spread = max(values) - min(values)
                if best is None or spread > best[0]:
                    best = (spread, index, channel)
        if best is None or best[0] == 0:
            break
        _, index, channel = best
        box = sorted(pending[index], key=lambda item: (item[0][channel], item[0]))
        total = sum(n for _, n in box)
        running = 0
        cut = 1
        for k, (_, n) in enumerate(box[:-1]):
            running += n
            cut = k + 1
            if running * 2 >= total:
                break
        pending[index:index + 1] = [box[:cut], box[cut:]]
    palette = []
    for box in pending:
        total = sum(n for _, n in box)
        palette.append(tuple((sum(rgb[c] * n for rgb, n in box) * 2 + total) // (2 * total)
                             for c in range(3)))
    return sorted(set(palette))


def nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: (sum((p - c) ** 2 for p, c in zip(palette[i], rgb)), i))


def reduce_to_256(rgba):
    """(palette of 256 colours, rows of indices, rows of transparency): index 0 is black, the
    colour of every transparent pixel. A pixel is opaque when its alpha reaches half."""
    counts = {}
    for row in rgba:
        for r, g, b, a in row:
            if a >= 128:
                counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    colours = sorted(counts) if len(counts) <= 255 else median_cut(counts, 255)
    palette = [BLACK] + [c for c in colours if c != BLACK]
    palette += [BLACK] * (256 - len(palette))
    lookup = {rgb: nearest(palette, rgb) for rgb in sorted(counts)}
    indices = [[lookup[(r, g, b)] if a >= 128 else 0 for r, g, b, a in row] for row in rgba]
    masks = [[a < 128 for _, _, _, a in row] for row in rgba]
    return palette, indices, masks


def to_standard_16(flat_image):
    indices = [[0 if c is None else STANDARD_16.index(c) for c in row] for row in flat_image]
    masks = [[c is None for c in row] for row in flat_image]
    return STANDARD_16, indices, masks


# --- icon file ---------------------------------------------------------------------------------

def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def pack_indices(row, bits):
    if bits == 8:
        return bytes(row)
    out = bytearray()
    for k in range(0, len(row), 2):
        pair = row[k:k + 2] + [0]
        out.append((pair[0] << 4) | pair[1])
    return bytes(out)


def pack_mask(row):
    out = bytearray((len(row) + 7) // 8)
    for k, transparent in enumerate(row):
        if transparent:
            out[k // 8] |= 0x80 >> (k % 8)
    return bytes(out)


def dib(size, bits):
    """One image of the icon: BITMAPINFOHEADER, palette, XOR bitmap, AND mask; both bitmaps
    bottom-up with rows padded to four bytes. A mask bit of 1 is a transparent pixel, whose
    colour is black so that drawing through the mask leaves the screen as it was."""
    palette = []
    if bits == 32:
        rgba = draw_rgba(size)
        xor_rows = [b"".join(bytes((b, g, r, a)) for r, g, b, a in row) for row in rgba]
        masks = [[a == 0 for _, _, _, a in row] for row in rgba]
    else:
        if bits == 8:
            palette, indices, masks = reduce_to_256(draw_rgba(size))
        else:
            palette, indices, masks = to_standard_16(draw_flat(size))
        xor_rows = [pack_indices(row, bits) for row in indices]
    xor = b"".join(padded(row) for row in reversed(xor_rows))
    mask = b"".join(padded(pack_mask(row)) for row in reversed(masks))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(xor) + len(mask),
                         0, 0, 0, 0)
    colour_table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + colour_table + xor + mask


def icon_file(images):
    """ICONDIR, one ICONDIRENTRY per (size, bits), then the images in the same order."""
    blobs = [dib(size, bits) for size, bits in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (size, bits), blob in zip(images, blobs):
        colour_count = 16 if bits == 4 else 0  # 0: 256 or more
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colour_count, 0, 1, bits, len(blob),
                           offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    return bytes(out)


# --- outputs ----------------------------------------------------------------------------------

# The product icon's group id; resources/icon_resource.h names it kProductIconId.
PRODUCT_ICON_ID = 3001


def generate_rc(ico_path):
    # A path in the script is a string literal: backslashes and quotes are escaped.
    literal = os.path.abspath(ico_path).replace("\\", "\\\\").replace('"', '\\"')
    return "\n".join([
        "// Generated by resources/gen_icon.py with the icon file it names.",
        f'{PRODUCT_ICON_ID} ICON "{literal}"',
        ""]).encode("utf-8")


def generate_cpp(data):
    lines = [
        "// Generated by resources/gen_icon.py: the bytes of the icon file that lmxcore.dll holds as",
        f"// icon group {PRODUCT_ICON_ID}, so that the other builds answer icon loads from the same artwork.",
        '#include "icon_resource.h"',
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        "namespace lmx::resources {",
        "namespace {",
        "",
        f"// {len(data)} bytes.",
        "alignas(4) const unsigned char kProductIcon[] = {",
    ]
    for k in range(0, len(data), 16):
        lines.append("    " + " ".join(f"0x{b:02X}," for b in data[k:k + 16]))
    lines += [
        "};",
        "",
        "}  // namespace",
        "",
        "IconFile iconFile(uint32_t id) {",
        f"    if (id == {PRODUCT_ICON_ID}) return {{kProductIcon, sizeof kProductIcon}};",
        "    return {nullptr, 0};",
        "}",
        "",
        "}  // namespace lmx::resources",
        ""]
    return "\n".join(lines).encode("ascii")


# --- main --------------------------------------------------------------------------------------

def write_file(path, content):
    """Replaces path in one step, so a failed or concurrent run never leaves half a file."""
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    fd, temporary = tempfile.mkstemp(dir=directory, prefix=".gen_icon.")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(content)
        os.chmod(temporary, 0o644)  # mkstemp makes it private; it is an ordinary build output
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ico", help="icon file to write")
    parser.add_argument("--rc", help="resource script to write (needs --ico)")
    parser.add_argument("--cpp", help="C++ source to write")
    args = parser.parse_args(argv)
    if args.rc and not args.ico:
        parser.error("--rc names the --ico file: give both")

    data = icon_file(IMAGES)
    if args.ico:
        write_file(args.ico, data)
    if args.rc:
        write_file(args.rc, generate_rc(args.ico))
    if args.cpp:
        write_file(args.cpp, generate_cpp(data))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
