#!/usr/bin/env python3
"""Renders the bitmaps in this folder from glyphs.svg. Run it after changing the art, and commit the result.

Needs rsvg-convert (librsvg2-bin) and ImageMagick. A strip holds four cells for each button: normal, inactive, hover
and pressed. Strips have premultiplied alpha, so that they suit any colour scheme.
"""
import pathlib
import struct
import subprocess

HERE = pathlib.Path(__file__).parent
CELL = 24

INK, LAMP, GREY = "#ffffff", "#e5352f", "#b4bbc3"
# The disc's colour in each of the four cells.
PLAIN = ("#3b4a57", GREY, "#1f7ae0", "#12509a")
OPEN = ("#1f7ae0", GREY, "#4a97ee", "#12509a")
RECORDING = ("#d92d27", GREY, "#f0504a", "#9e1c17")
LATCHES_GREEN = PLAIN[:3] + ("#17944a",)
LATCHES_RED = PLAIN[:3] + ("#d92d27",)

STRIPS = {
    "microphone": (24, [("microphone", OPEN), ("microphone", PLAIN), ("talk", LATCHES_GREEN)]),
    "zoom_speaker": (24, [("zoom", PLAIN), ("zoom", OPEN), ("speaker", OPEN), ("speaker", PLAIN)]),
    "record": (24, [("record", PLAIN), ("stop", RECORDING)]),
    "playback": (24, [("pause", PLAIN), ("play", PLAIN), ("stop", PLAIN)]),
    "speaker_mute": (20, [("speaker-mute", LATCHES_RED)]),
    "microphone_mute": (20, [("microphone-mute", LATCHES_RED)]),
    "full_screen": (24, [("full-screen", PLAIN)]),
}


def render(body, size, view):
    """The rows of the picture, from the top, as RGBA."""
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size[0]}" height="{size[1]}" '
           f'viewBox="0 0 {view[0]} {view[1]}">{body}</svg>')
    png = subprocess.run(["rsvg-convert"], input=svg.encode(), capture_output=True, check=True).stdout
    rgba = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png, capture_output=True,
                          check=True).stdout
    stride = 4 * size[0]
    return [rgba[start:start + stride] for start in range(0, len(rgba), stride)]


def cell(glyph, disc, size):
    source = (HERE / "glyphs.svg").read_text()
    glyphs = source[source.index("<defs>"):source.rindex("</svg>")]
    style = (f"<style>.line {{ fill: none; stroke: {INK}; stroke-linecap: round }}"
             f".lamp {{ fill: {disc if disc == GREY else LAMP} }}</style>")
    shapes = f'<circle cx="12" cy="12" r="11" fill="{disc}"/><use href="#{glyph}" fill="{INK}"/>'
    return render(style + glyphs + shapes, (size, size), (CELL, CELL))


def write_bmp(name, rows, channels):
    pixels = bytearray()
    for row in reversed(rows):
        for red, green, blue, alpha in struct.iter_unpack("4B", row):
            pixels += bytes([blue * alpha // 255, green * alpha // 255, red * alpha // 255, alpha][:channels])
        pixels += bytes(-len(pixels) % 4)
    info = struct.pack("<IiiHHII16x", 40, len(rows[0]) // 4, len(rows), 1, 8 * channels, 0, len(pixels))
    start = 14 + len(info)
    (HERE / f"{name}.bmp").write_bytes(struct.pack("<2sI4xI", b"BM", start + len(pixels), start) + info + pixels)


def volume_scale():
    bars = "".join(f'<rect x="{3 + 10 * i}" y="{10 - i}" width="6" height="{2 + i}" fill="{OPEN[0]}" '
                   f'opacity="{0.4 + 0.06 * i}"/>' for i in range(11))
    return render('<rect width="112" height="12" fill="white"/>' + bars, (112, 12), (112, 12))


for strip, (cell_size, buttons) in STRIPS.items():
    cells = [cell(glyph, disc, cell_size) for glyph, discs in buttons for disc in discs]
    write_bmp(strip, [b"".join(row) for row in zip(*cells)], channels=4)
write_bmp("volume_scale", volume_scale(), channels=3)
