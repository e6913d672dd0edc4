#!/usr/bin/python3
"""Draws the images of the test skin (tests/QFUserInterface/Appearance/TestSkin.appearance).

Every image has plainly coloured border pieces around a centre that changes smoothly, so a
test can tell each piece of a record drawing apart and compare scaled centres with a tolerance.
Run it again only to change the skin; the images are committed.

    /usr/bin/python3 tools/make_test_skin.py tests/QFUserInterface/Appearance/TestSkin.appearance
"""

import sys
from pathlib import Path

from PIL import Image


def framed(width, height, border, edge, inside):
    """A border of `border` pixels in the colour `edge` around a centre coloured by inside(x, y)."""
    image = Image.new("RGBA", (width, height))
    for y in range(height):
        for x in range(width):
            on_edge = x < border or y < border or x >= width - border or y >= height - border
            image.putpixel((x, y), edge if on_edge else inside(x, y))
    return image


def gradient(x0, x1, low, high):
    """A colour running from low to high red across the columns x0 .. x1."""
    def inside(x, y):
        t = (x - x0) / max(x1 - x0, 1)
        return (int(low + (high - low) * t), 160, 90 + 2 * y, 255)
    return inside


def plain(colour):
    return lambda x, y: colour


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    images = {
        # The text field: a 1-pixel frame around the part the bounds "1,1,30,14" name.
        "Field.png": framed(32, 16, 1, (20, 40, 120, 255), gradient(1, 30, 60, 240)),
        "Button.png": framed(24, 20, 3, (200, 30, 30, 255), plain((240, 220, 200, 255))),
        "ButtonPressed.png": framed(24, 20, 3, (30, 200, 30, 255), plain((120, 110, 100, 255))),
        "ButtonOn.png": framed(24, 20, 3, (30, 30, 200, 255), plain((250, 250, 120, 255))),
        "Badge.png": framed(6, 6, 1, (0, 0, 0, 255), plain((255, 255, 255, 255))),
        "SliderKnob.png": framed(8, 8, 1, (0, 0, 0, 255), plain((255, 128, 0, 255))),
        "SliderKnobDisabled.png": framed(8, 8, 1, (90, 90, 90, 255), plain((180, 180, 180, 255))),
        "ScrollKnob.png": framed(12, 30, 2, (10, 10, 60, 255), plain((100, 150, 250, 255))),
        "Track.png": framed(40, 10, 2, (60, 60, 60, 255), gradient(2, 37, 30, 220)),
        "Window.png": framed(16, 16, 0, (0, 0, 0, 255), gradient(0, 15, 20, 200)),
    }
    for name, image in images.items():
        image.save(out / name)


if __name__ == "__main__":
    main(sys.argv[1])
