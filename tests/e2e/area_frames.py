#!/usr/bin/python3
"""Captures an area of the screen again and again, from one process.

  area_frames.py FOLDER

Reads "AREA BOX" from its standard input, then captures. AREA ("WxH+X+Y") is
the area of the screen captured; BOX ("WxH+X+Y", in the capture's
coordinates) is the part that is watched: a capture is written as
FOLDER/NNNNNN.png (numbered in order, renamed into place once whole) when BOX
in it differs from BOX in the last one written, so a still screen writes
nothing new. Runs until it is ended.

The demonstration's judge of its delivery screenshot (line-shot.sh) reads
these captures. One ImageMagick process per capture takes seconds on a busy
machine, while the screen shows the whole line for only part of the talk: a
capture here is one request to the X server, from a process started
before the delivery, so no start of a process stands between the Bimo's
coming out and the first capture.
"""
import os
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

# A pause between captures, so that the capturing leaves the machine to the
# program it watches.
PACE = 0.05


def box(text):
    size, _, place = text.partition("+")
    width, height = size.split("x")
    x, y = place.split("+")
    return int(width), int(height), int(x), int(y)


def watched(pixbuf, part):
    """The bytes of part of pixbuf, row by row."""
    width, height, x, y = part
    width = min(width, pixbuf.get_width() - x)
    height = min(height, pixbuf.get_height() - y)
    pixels = pixbuf.get_pixels()
    stride = pixbuf.get_rowstride()
    step = pixbuf.get_n_channels()
    return b"".join(pixels[(y + row) * stride + x * step:(y + row) * stride + (x + width) * step]
                    for row in range(height))


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    folder = argv[1]
    Gdk.init([])
    root = Gdk.get_default_root_window()
    asked = sys.stdin.readline().split()
    if len(asked) != 2:
        sys.exit(__doc__)
    width, height, x, y = box(asked[0])
    part = box(asked[1])
    last = None
    count = 0
    while True:
        pixbuf = Gdk.pixbuf_get_from_window(root, x, y, width, height)
        if pixbuf is not None:
            seen = watched(pixbuf, part)
            if seen != last:
                last = seen
                count += 1
                name = os.path.join(folder, "%06d.png" % count)
                pixbuf.savev(name + ".part", "png", ["compression"], ["1"])
                os.rename(name + ".part", name)
        time.sleep(PACE)


if __name__ == "__main__":
    main(sys.argv)
