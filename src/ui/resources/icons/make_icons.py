#!/usr/bin/env python3
"""Draws the program icon and the four toolbar images as small PNG files.

Run from this directory: python3 make_icons.py. The 1x images are drawn pixel by pixel
(standard library only). The same pictures are also written as SVG, from which
rsvg-convert (librsvg2-bin), when present, renders the 2x images that Qt picks on a
scaled screen (name@2x.png) and the program icon in the desktop's icon sizes
(app/corvalo-N.png; svg/orv32.svg is the scalable one). Every output is kept in the
tree, so the build needs neither Python nor librsvg.
"""
import math
import os
import shutil
import struct
import subprocess
import zlib

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREY = (128, 128, 128, 255)
RED = (200, 0, 0, 255)
BLUE = (0, 0, 200, 255)
GREEN = (0, 128, 0, 255)
YELLOW = (255, 255, 0, 255)
TEAL = (0, 128, 128, 255)
NONE = (0, 0, 0, 0)


class Image:
    def __init__(self, size, background=NONE):
        self.size = size
        self.pixels = [[background] * size for _ in range(size)]

    def set(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def box(self, x0, y0, x1, y1, fill, outline=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                self.set(x, y, outline if (edge and outline) else fill)

    def disc(self, cx, cy, r, fill, outline):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if d <= r * r + r:
                    inner = d <= (r - 1) ** 2 + (r - 1)
                    self.set(x, y, fill if inner else outline)

    def curve(self, f, x0, x1, colour):
        prev = None
        for x in range(x0, x1 + 1):
            y = round(f(x))
            if prev is not None:
                self.line(prev[0], prev[1], x, y, colour)
            prev = (x, y)

    def write(self, name):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.pixels)

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        with open(name, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", header))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def error_plot():
    img = Image(16)
    img.line(2, 1, 2, 13, BLACK)
    img.line(2, 13, 14, 13, BLACK)
    img.curve(lambda x: 2 + 9 * (1 - 2.718 ** (-(x - 3) / 2.5)), 3, 14, RED)
    img.curve(lambda x: 6 + 5 * (1 - 2.718 ** (-(x - 3) / 3.0)), 3, 14, BLUE)
    return img


def network(size=16, scale=1):
    img = Image(size)
    layers = [[4, 11], [2, 7, 12], [7]]
    xs = [2, 8, 13]
    pts = [[(xs[i] * scale, y * scale) for y in ys] for i, ys in enumerate(layers)]
    for a, b in zip(pts, pts[1:]):
        for p in a:
            for q in b:
                img.line(p[0], p[1], q[0], q[1], BLUE)
    r = max(1, scale)
    for x, y in pts[0]:
        img.box(x - r, y - r, x + r, y + r, YELLOW, BLACK)
    for layer in pts[1:]:
        for x, y in layer:
            img.disc(x, y, r + (1 if scale > 1 else 0), YELLOW, BLACK)
    return img


def triangle():
    img = Image(16)
    for x in range(4, 13):
        half = (12 - x) * 5 // 8
        img.line(x, 7 - half, x, 8 + half, GREEN)
    img.line(4, 2, 12, 7, BLACK)
    img.line(4, 13, 12, 8, BLACK)
    img.line(4, 2, 4, 13, BLACK)
    return img


def square():
    img = Image(16)
    img.box(3, 3, 12, 12, RED, BLACK)
    return img


def program_icon():
    img = Image(32, NONE)
    img.box(0, 0, 31, 31, TEAL, BLACK)
    net = network(32, 2)
    for y in range(32):
        for x in range(32):
            if net.pixels[y][x][3]:
                img.set(x, y, net.pixels[y][x])
    img.curve(lambda x: 22 + 7 * (2.718 ** (-(x - 2) / 6.0)), 2, 29, RED)
    return img


# ---- The same pictures as SVG, coordinates in pixels of the 1x image (a pixel's centre
# is at +0.5).

def svg(size, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n{body}</svg>\n')


def polyline(points, colour, width=1.0):
    text = " ".join(f"{x:.2f},{y:.2f}" for x, y in points)
    return (f'<polyline points="{text}" fill="none" stroke="{colour}" '
            f'stroke-width="{width}" stroke-linejoin="round" stroke-linecap="round"/>\n')


def curve_points(f, x0, x1, steps_per_pixel=4):
    n = (x1 - x0) * steps_per_pixel
    return [(x0 + 0.5 + i / steps_per_pixel, f(x0 + i / steps_per_pixel) + 0.5) for i in range(n + 1)]


def network_svg(xs, layers, scale, box, disc):
    body = ""
    pts = [[(xs[i] * scale + 0.5, y * scale + 0.5) for y in ys] for i, ys in enumerate(layers)]
    for a, b in zip(pts, pts[1:]):
        for p in a:
            for q in b:
                body += polyline([p, q], "#0000c8", 0.8 * scale)
    for x, y in pts[0]:
        body += (f'<rect x="{x - box}" y="{y - box}" width="{2 * box}" height="{2 * box}" '
                 f'fill="#ffff00" stroke="#000" stroke-width="{0.7 * scale}"/>\n')
    for layer in pts[1:]:
        for x, y in layer:
            body += (f'<circle cx="{x}" cy="{y}" r="{disc}" fill="#ffff00" stroke="#000" '
                     f'stroke-width="{0.7 * scale}"/>\n')
    return body


def error_plot_svg():
    body = polyline([(2.5, 1), (2.5, 13.5), (15, 13.5)], "#000")
    body += polyline(curve_points(lambda x: 2 + 9 * (1 - math.exp(-(x - 3) / 2.5)), 3, 14), "#c80000")
    body += polyline(curve_points(lambda x: 6 + 5 * (1 - math.exp(-(x - 3) / 3.0)), 3, 14), "#0000c8")
    return svg(16, body)


def network_image_svg():
    return svg(16, network_svg([2, 8, 13], [[4, 11], [2, 7, 12], [7]], 1, 1.5, 1.6))


def triangle_svg():
    return svg(16, '<polygon points="4.5,2.5 12.5,7.5 12.5,8.5 4.5,13.5" fill="#008000" '
                   'stroke="#000" stroke-width="1" stroke-linejoin="round"/>\n')


def square_svg():
    return svg(16, '<rect x="3.5" y="3.5" width="9" height="9" fill="#c80000" stroke="#000"/>\n')


def program_icon_svg():
    body = '<rect x="0.5" y="0.5" width="31" height="31" fill="#008080" stroke="#000"/>\n'
    body += network_svg([2, 8, 13], [[4, 11], [2, 7, 12], [7]], 2, 2.5, 3.0)
    body += polyline(curve_points(lambda x: 22 + 7 * math.exp(-(x - 2) / 6.0), 2, 29), "#c80000", 1.3)
    return svg(32, body)


def render(svg_name, png_name, size):
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", png_name, svg_name],
                   check=True)


# The sizes of the desktop's hicolor icon theme.
APP_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


if __name__ == "__main__":
    error_plot().write("error_plot.png")
    network().write("network.png")
    triangle().write("train.png")
    square().write("stop.png")
    program_icon().write("orv32.png")

    os.makedirs("svg", exist_ok=True)
    os.makedirs("app", exist_ok=True)
    pictures = {
        "error_plot": (error_plot_svg(), 32),
        "network": (network_image_svg(), 32),
        "train": (triangle_svg(), 32),
        "stop": (square_svg(), 32),
        "orv32": (program_icon_svg(), 64),
    }
    for name, (text, _) in pictures.items():
        with open(f"svg/{name}.svg", "w") as f:
            f.write(text)
    if shutil.which("rsvg-convert"):
        for name, (_, double) in pictures.items():
            render(f"svg/{name}.svg", f"{name}@2x.png", double)
        for size in APP_SIZES:
            render("svg/orv32.svg", f"app/corvalo-{size}.png", size)
    else:
        print("rsvg-convert not found: the 2x images and the icon sizes were not rendered")
