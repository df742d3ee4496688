#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws Pellion's status lamps and window icon and writes them as C++ data.

    python3 make_images.py

writes StatusLamps.inc (four 16 x 16 lamps, each with the symbol of its
level, raw RGB, rows top to bottom, on the mask colour RGB(240,240,240)) and Pellion.xpm (the 48 x 48 window icon,
two characters per pixel) beside itself, and the same lamps as PNG files
(lamp0.png .. lamp3.png) and the icon (pellion.png) into the help book in docs/help,
and the icon at every size of hicolor/ (hicolor/NxN/apps/pellion.png, laid out as the
desktop's icon theme is, which the install copies as it stands). All are committed;
run this again after changing a drawing. Pure Python, so it needs nothing
beyond the interpreter.
"""

import math
import os
import struct
import sys
import zlib

MASK = (240, 240, 240)
SUPERSAMPLE = 4
ICON_COLOURS = 473


# ------------------------------------------------------------- helpers --

def mix(a, b, t):
    """Linear blend from colour a (t = 0) to colour b (t = 1)."""
    t = max(0.0, min(1.0, t))
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def clamp_byte(v):
    return max(0, min(255, int(round(v))))


def smooth(edge0, edge1, x):
    t = max(0.0, min(1.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


def render(width, height, shade):
    """Averages shade(x, y) -> (r, g, b, a) over SUPERSAMPLE^2 points of each
    pixel; returns rows of (r, g, b, a) with a in [0, 1], colours unblended."""
    rows = []
    n = SUPERSAMPLE
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] > 0:
                row.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], alpha))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        rows.append(row)
    return rows


# --------------------------------------------------------------- lamps --

# (name, base colour, highlight colour, symbol): the base covers the middle
# of the lamp untouched, so it is the colour seen most. The symbol tells the
# levels apart without their colours, for whoever cannot tell red from green.
LAMPS = [
    ("not detected: grey and white, a dash", (150, 150, 150), (255, 255, 255), "dash"),
    ("healthy: green, a check", (30, 165, 40), (200, 255, 190), "check"),
    ("warning: amber, an exclamation mark", (225, 138, 10), (255, 230, 160), "exclamation"),
    ("fault: red, a cross", (200, 9, 9), (255, 180, 170), "cross"),
]

# Strokes of each symbol as (x0, y0, x1, y1) in lamp pixels, round-capped;
# a stroke of zero length is a dot.
SYMBOLS = {
    "dash": [(4.8, 8.0, 11.2, 8.0)],
    "check": [(4.6, 8.3, 7.0, 10.8), (7.0, 10.8, 11.4, 5.4)],
    "exclamation": [(8.0, 3.9, 8.0, 8.7), (8.0, 11.6, 8.0, 11.6)],
    "cross": [(5.3, 5.3, 10.7, 10.7), (10.7, 5.3, 5.3, 10.7)],
}
SYMBOL_HALF_WIDTH = 1.05
SYMBOL_LIGHT = (255, 255, 255)
SYMBOL_DARK = (34, 34, 34)


def luminance(colour):
    """Relative luminance of an sRGB colour, 0 black to 1 white."""
    def linear(v):
        v /= 255.0
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def symbol_colour(base):
    """White or near-black, whichever stands out more from the lamp."""
    return max((SYMBOL_LIGHT, SYMBOL_DARK), key=lambda ink: contrast(ink, base))


def lamp_shader(base, light, symbol):
    cx, cy, radius = 8.0, 8.0, 7.0
    rim = mix(base, (0, 0, 0), 0.55)
    strokes = SYMBOLS[symbol]
    ink = symbol_colour(base)

    def shade(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d > radius:
            return (0, 0, 0, 0)
        if d > radius - 1.0:
            return rim + (1.0,)
        colour = base
        # Darker towards the lower right edge: the lamp is lit from the top left.
        edge = smooth(radius * 0.55, radius - 1.0, d) * max(0.0, (dx + dy) / (d * 1.4142) if d else 0.0)
        colour = mix(colour, (0, 0, 0), 0.35 * edge)
        # A soft glow and a sharp specular spot at the top left.
        glow = 1.0 - smooth(0.0, 3.6, math.hypot(x - 5.6, y - 5.4))
        colour = mix(colour, light, 0.75 * glow)
        spot = 1.0 - smooth(0.6, 1.6, math.hypot((x - 5.4) * 1.2, y - 4.8))
        colour = mix(colour, (255, 255, 255), 0.9 * spot)
        # The symbol lies on top of the glass, sharp-edged.
        stroke = min(segment_distance(x, y, *s) for s in strokes)
        if stroke <= SYMBOL_HALF_WIDTH:
            colour = ink
        return colour + (1.0,)

    return shade


def lamp_bytes(base, light, symbol):
    pixels = render(16, 16, lamp_shader(base, light, symbol))
    data = []
    for row in pixels:
        for r, g, b, a in row:
            rgb = [clamp_byte(v) for v in mix(MASK, (r, g, b), a)]
            if a > 0 and tuple(rgb) == MASK:
                rgb[2] -= 1  # part of the lamp must never turn transparent
            data.extend(rgb)
    return data


def write_png(path, width, height, rgba_rows):
    """A plain 8-bit RGBA PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                  chunk(b"IEND", b""))


def write_lamp_pngs(directory):
    for index, (_, base, light, symbol) in enumerate(LAMPS):
        data = lamp_bytes(base, light, symbol)
        pixels = [tuple(data[i:i + 3]) for i in range(0, 768, 3)]
        rows = [[p + ((0,) if p == MASK else (255,)) for p in pixels[y * 16:(y + 1) * 16]] for y in range(16)]
        write_png(os.path.join(directory, "lamp%d.png" % index), 16, 16, rows)


def write_lamps(path):
    lines = [
        "// SPDX-License-Identifier: MIT",
        "// Generated by make_images.py: the status lamps of the system list, by",
        "// status level (0 not detected, 1 healthy, 2 warning, 3 fault), each with",
        "// its symbol (a dash, a check, an exclamation mark, a cross). Each is",
        "// 16 x 16 raw RGB, rows top to bottom; RGB(240,240,240) is transparent.",
        "static const unsigned char Pellion_StatusLampData[4][768] = {",
    ]
    for index, (name, base, light, symbol) in enumerate(LAMPS):
        data = lamp_bytes(base, light, symbol)
        assert len(data) == 768
        lines.append("    {")
        lines.append("        // %d: %s" % (index, name))
        for start in range(0, 768, 48):
            lines.append("        " + ", ".join("0x%02X" % v for v in data[start:start + 48]) + ",")
        lines.append("    },")
    lines.append("};")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------- icon --

def rounded_box(x, y, left, top, right, bottom, radius):
    """Whether (x, y) lies in the rectangle with rounded corners."""
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def segment_distance(x, y, x0, y0, x1, y1):
    vx, vy = x1 - x0, y1 - y0
    if vx == 0 and vy == 0:
        return math.hypot(x - x0, y - y0)
    t = max(0.0, min(1.0, ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - (x0 + t * vx), y - (y0 + t * vy))


# Enclosure (front face and the top face seen slightly from above), three
# drive bays with their activity lights, and below it a network of three
# nodes on one line.
BODY = (7.0, 7.0, 41.0, 33.0)
TOP_DEPTH = 4.0
BAYS = [(10.0, 11.5), (18.5, 20.0), (27.0, 28.5)]  # (top, bottom - gap) of each bay
BAY_LIGHTS = [(80, 230, 60), (80, 230, 60), (255, 170, 20)]
NODES = [(9.5, 42.5), (24.0, 42.5), (38.5, 42.5)]
STEEL_LIGHT = (176, 186, 204)
STEEL_DARK = (52, 60, 78)
BLUE_LIGHT = (140, 200, 255)
BLUE_DARK = (16, 64, 150)


def icon_shade(x, y):
    left, top, right, bottom = BODY
    layers = []

    # Network: cable from the enclosure down to the bus, the bus, the nodes.
    cable = min(segment_distance(x, y, 24.0, bottom, 24.0, 42.5),
                segment_distance(x, y, NODES[0][0], 42.5, NODES[2][0], 42.5))
    if cable <= 1.3:
        layers.append(mix((40, 120, 220), (10, 40, 110), cable / 1.3) + (1.0,))
    for nx, ny in NODES:
        d = math.hypot(x - nx, y - ny)
        if d <= 4.2:
            lit = 1.0 - smooth(0.0, 4.0, math.hypot(x - (nx - 1.3), y - (ny - 1.4)))
            colour = mix(BLUE_DARK, BLUE_LIGHT, 0.25 + 0.75 * lit)
            if d > 3.5:
                colour = mix(colour, (8, 30, 80), 0.7)
            layers.append(colour + (1.0,))

    # Top face: a parallelogram leaning back to the right, lit from above.
    if top - TOP_DEPTH <= y <= top:
        depth = (top - y) / TOP_DEPTH
        shift = depth * 3.0
        if left + shift <= x <= right + shift:
            colour = mix((150, 160, 182), (222, 228, 238), depth)
            colour = mix(colour, (250, 252, 255), 0.25 * (1 - abs((x - 24) / 20)))
            layers.append(colour + (1.0,))
    # Right side face.
    if right <= x <= right + 3.0:
        depth = (x - right) / 3.0
        if top - depth * TOP_DEPTH <= y <= bottom - depth * TOP_DEPTH:
            layers.append(mix((70, 78, 98), (34, 40, 54), depth + (y - top) / 80) + (1.0,))

    # Front face: brushed steel, lighter at the top.
    if rounded_box(x, y, left, top, right, bottom, 1.5):
        t = (y - top) / (bottom - top)
        colour = mix(STEEL_LIGHT, STEEL_DARK, t ** 0.8)
        colour = mix(colour, (255, 255, 255), 0.06 * math.sin(x * 2.1) ** 2)
        if x - left < 0.8 or y - top < 0.8:
            colour = mix(colour, (255, 255, 255), 0.45)  # bevel catching the light
        elif right - x < 0.8 or bottom - y < 0.8:
            colour = mix(colour, (0, 0, 0), 0.45)
        for (bay_top, bay_bottom), light in zip(BAYS, BAY_LIGHTS):
            bay_bottom += 3.5
            if rounded_box(x, y, left + 2.5, bay_top, right - 2.5, bay_bottom, 1.0):
                u = (y - bay_top) / (bay_bottom - bay_top)
                colour = mix((212, 218, 228), (96, 104, 122), u)
                # Ventilation slots on the left of each bay.
                if left + 4.0 <= x <= left + 17.0 and int((x - left) * 1.0) % 2 == 0 and 0.2 < u < 0.8:
                    colour = mix(colour, (30, 34, 44), 0.65)
                # The handle: a raised bar across the middle of the bay.
                if left + 19.0 <= x <= right - 9.0 and abs(u - 0.5) < 0.17:
                    colour = mix((238, 242, 248), (120, 128, 146), (u - 0.33) / 0.34)
                # Activity light with a glow.
                lx, ly = right - 5.5, (bay_top + bay_bottom) / 2
                d = math.hypot(x - lx, y - ly)
                if d < 3.0:
                    glow = 1.0 - smooth(0.0, 3.0, d)
                    colour = mix(colour, light, glow)
                    colour = mix(colour, (255, 255, 240), max(0.0, 1.0 - d / 0.9) * 0.8)
        layers.append(colour + (1.0,))

    if not layers:
        return (0, 0, 0, 0)
    return layers[-1]


def median_cut(colours, target):
    """Reduces the distinct colours (with their pixel counts) to target
    colours; returns a map from each colour to its representative."""
    boxes = [list(colours.items())]
    def spread(box):
        return max(max(c[0][k] for c in box) - min(c[0][k] for c in box) for k in range(3))
    while len(boxes) < target:
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break
        box = max(splittable, key=lambda b: (spread(b), len(b)))
        boxes.remove(box)
        channel = max(range(3), key=lambda k: max(c[0][k] for c in box) - min(c[0][k] for c in box))
        box.sort(key=lambda c: c[0][channel])
        half = len(box) // 2
        boxes.extend([box[:half], box[half:]])
    mapping = {}
    used = set()
    for box in boxes:
        weight = sum(n for _, n in box)
        average = tuple(clamp_byte(sum(c[k] * n for c, n in box) / weight) for k in range(3))
        while average in used:  # two boxes must not share a colour
            average = (average[0], average[1], (average[2] + 1) % 256)
        used.add(average)
        for colour, _ in box:
            mapping[colour] = average
    return mapping


def write_icon(path, png_path):
    pixels = render(48, 48, icon_shade)
    opaque = [[(clamp_byte(r), clamp_byte(g), clamp_byte(b)) if a >= 0.5 else None for r, g, b, a in row]
              for row in pixels]
    counts = {}
    for row in opaque:
        for colour in row:
            if colour is not None:
                counts[colour] = counts.get(colour, 0) + 1
    mapping = median_cut(counts, ICON_COLOURS - 1)  # one more for the transparent colour

    palette = sorted(set(mapping.values()))
    symbols = " .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ`"
    codes = [a + b for b in symbols for a in symbols]
    code_of = {colour: codes[i + 1] for i, colour in enumerate(palette)}
    lines = [
        "/* XPM */",
        "// SPDX-License-Identifier: MIT",
        "// Generated by make_images.py: Pellion's window icon, a storage enclosure",
        "// on a network, 48 x 48 with two characters per pixel.",
        "static const char* const Pellion_xpm[] = {",
        '"48 48 %d 2",' % (len(palette) + 1),
        '"%s c None",' % codes[0],
    ]
    for colour in palette:
        lines.append('"%s c #%02X%02X%02X",' % ((code_of[colour],) + colour))
    for row in opaque:
        text = "".join(codes[0] if c is None else code_of[mapping[c]] for c in row)
        lines.append('"%s",' % text)
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    write_png(png_path, 48, 48, [[(0, 0, 0, 0) if c is None else mapping[c] + (255,) for c in row] for row in opaque])
    return len(palette) + 1


# The desktop's icon theme: the menus take 48 x 48 and pick the nearest
# other size where they draw larger or smaller.
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)


def write_theme_icons(directory):
    """The icon drawn afresh at each size, with its soft edges: unlike the
    window icon, a PNG needs neither a palette nor a cut-out mask."""
    for size in THEME_SIZES:
        scale = 48.0 / size
        pixels = render(size, size, lambda x, y: icon_shade(x * scale, y * scale))
        rows = [[tuple(clamp_byte(v) for v in (r, g, b)) + (clamp_byte(a * 255),) for r, g, b, a in row]
                for row in pixels]
        target = os.path.join(directory, "%dx%d" % (size, size), "apps")
        os.makedirs(target, exist_ok=True)
        write_png(os.path.join(target, "pellion.png"), size, size, rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    help_dir = os.path.join(here, "..", "..", "docs", "help")
    write_lamps(os.path.join(here, "StatusLamps.inc"))
    colours = write_icon(os.path.join(here, "Pellion.xpm"), os.path.join(help_dir, "pellion.png"))
    write_lamp_pngs(help_dir)
    write_theme_icons(os.path.join(here, "hicolor"))
    print("wrote StatusLamps.inc, Pellion.xpm (%d colours), the help book's lamps and the theme's icons" % colours)


if __name__ == "__main__":
    main()
