#!/usr/bin/python3
"""Builds seven-segment.ttf, the readout font "7-Segment", from segment polygons.

Run with the system python (python3-fonttools from Debian):
    /usr/bin/python3 ui/fonts/make_seven_segment_font.py ui/fonts/seven-segment.ttf
The output is deterministic, so re-running it gives the committed file byte for byte.
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UNITS_PER_EM = 1024
ASCENT = 864
DESCENT = 192

# Cell geometry in font units. Every digit has the same advance so that a
# running readout does not jitter.
DIGIT_ADVANCE = 480
COLON_ADVANCE = 180
LEFT, RIGHT = 56, 424           # outer edges of the vertical segments
BOTTOM, TOP = 0, 736            # outer edges of the horizontal segments
MIDDLE = (BOTTOM + TOP) // 2
HALF = 32                       # half the segment thickness
GAP = 8                         # space between neighbouring segment tips


def horizontal(yc):
    x1, x2 = LEFT + HALF + GAP, RIGHT - HALF - GAP
    return [(x1, yc), (x1 + HALF, yc + HALF), (x2 - HALF, yc + HALF),
            (x2, yc), (x2 - HALF, yc - HALF), (x1 + HALF, yc - HALF)]


def vertical(xc, y1, y2):
    return [(xc, y1), (xc - HALF, y1 + HALF), (xc - HALF, y2 - HALF),
            (xc, y2), (xc + HALF, y2 - HALF), (xc + HALF, y1 + HALF)]


SEGMENTS = {
    "a": horizontal(TOP - HALF),
    "b": vertical(RIGHT - HALF, MIDDLE + GAP, TOP - HALF - GAP),
    "c": vertical(RIGHT - HALF, BOTTOM + HALF + GAP, MIDDLE - GAP),
    "d": horizontal(BOTTOM + HALF),
    "e": vertical(LEFT + HALF, BOTTOM + HALF + GAP, MIDDLE - GAP),
    "f": vertical(LEFT + HALF, MIDDLE + GAP, TOP - HALF - GAP),
    "g": horizontal(MIDDLE),
}


def square(cx, cy, half):
    return [(cx - half, cy - half), (cx - half, cy + half), (cx + half, cy + half), (cx + half, cy - half)]


# Characters drawn with the seven segments; letters are the usual readable
# approximations, upper and lower case share a shape where one form is not drawable.
SEGMENT_CHARS = {
    "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg",
    "5": "acdfg", "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg",
    "A": "abcefg", "B": "cdefg", "C": "adef", "D": "bcdeg", "E": "adefg",
    "F": "aefg", "G": "acdef", "H": "bcefg", "I": "ef", "J": "bcde",
    "K": "bcefg", "L": "def", "M": "aceg", "N": "ceg", "O": "abcdef",
    "P": "abefg", "Q": "abcfg", "R": "eg", "S": "acdfg", "T": "defg",
    "U": "bcdef", "V": "cde", "W": "bdfg", "X": "bcefg", "Y": "bcdfg", "Z": "abdeg",
    "b": "cdefg", "c": "deg", "d": "bcdeg", "h": "cefg", "i": "c", "n": "ceg",
    "o": "cdeg", "r": "eg", "t": "defg", "u": "cde",
    "-": "g", "_": "d", "=": "dg", "'": "f", '"': "bf", "[": "adef", "]": "abcd",
    "?": "abeg", "°": "abfg",
}
for letter in "abcdefghijklmnopqrstuvwxyz":
    SEGMENT_CHARS.setdefault(letter, SEGMENT_CHARS[letter.upper()])


def clockwise(points):
    area = sum(x1 * y2 - x2 * y1 for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]))
    return points if area < 0 else list(reversed(points))


def draw(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        contour = clockwise(contour)
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def glyph_name(char):
    return "uni%04X" % ord(char)


def main(out_path):
    glyphs = {".notdef": draw([[(60, 0), (60, 700), (440, 700), (440, 0)],
                                list(reversed([(110, 50), (110, 650), (390, 650), (390, 50)]))]),
              "space": draw([])}
    metrics = {".notdef": (500, 60), "space": (DIGIT_ADVANCE, 0)}
    cmap = {ord(" "): "space"}

    for char, segments in SEGMENT_CHARS.items():
        name = glyph_name(char)
        glyphs[name] = draw([SEGMENTS[s] for s in segments])
        cmap[ord(char)] = name
        metrics[name] = (DIGIT_ADVANCE, LEFT)

    dot = 38
    extra = {
        ":": (COLON_ADVANCE, [square(COLON_ADVANCE // 2, MIDDLE - 180, dot), square(COLON_ADVANCE // 2, MIDDLE + 180, dot)]),
        ".": (COLON_ADVANCE, [square(COLON_ADVANCE // 2, BOTTOM + dot, dot)]),
        ",": (COLON_ADVANCE, [square(COLON_ADVANCE // 2, BOTTOM + dot, dot),
                              [(COLON_ADVANCE // 2 - dot, BOTTOM), (COLON_ADVANCE // 2 + dot, BOTTOM),
                               (COLON_ADVANCE // 2 - dot, BOTTOM - 100)]]),
        ";": (COLON_ADVANCE, [square(COLON_ADVANCE // 2, MIDDLE + 180, dot), square(COLON_ADVANCE // 2, BOTTOM + dot, dot)]),
        "!": (COLON_ADVANCE, [square(COLON_ADVANCE // 2, BOTTOM + dot, dot),
                              [(COLON_ADVANCE // 2 - dot, 200), (COLON_ADVANCE // 2 - dot, TOP),
                               (COLON_ADVANCE // 2 + dot, TOP), (COLON_ADVANCE // 2 + dot, 200)]]),
        "/": (DIGIT_ADVANCE, [[(LEFT, BOTTOM), (RIGHT - 2 * HALF, TOP), (RIGHT, TOP), (LEFT + 2 * HALF, BOTTOM)]]),
        "+": (DIGIT_ADVANCE, [[(LEFT + 60, MIDDLE - HALF), (LEFT + 60, MIDDLE + HALF), (RIGHT - 60, MIDDLE + HALF), (RIGHT - 60, MIDDLE - HALF)],
                              ]),
    }
    for char, (advance, contours) in extra.items():
        name = glyph_name(char)
        glyphs[name] = draw(contours)
        cmap[ord(char)] = name
        xs = [x for contour in contours for x, _ in contour]
        metrics[name] = (advance, min(xs) if xs else 0)

    order = list(glyphs)
    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({
        "copyright": "Copyright 2026 Orvane",
        "familyName": "7-Segment",
        "styleName": "Regular",
        "uniqueFontIdentifier": "Orvane: 7-Segment Regular: Version 3.0",
        "fullName": "7-Segment Regular",
        "version": "Version 3.0",
        "psName": "7-Segment-Regular",
        "licenseDescription": "This Font Software is licensed under the SIL Open Font License, Version 1.1. "
                              "This license is available with a FAQ at: https://openfontlicense.org",
        "licenseInfoURL": "https://openfontlicense.org",
    })
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0,
                usWinAscent=ASCENT, usWinDescent=DESCENT, achVendID="ORVN",
                fsType=0, usWeightClass=400)
    fb.setupPost()
    fb.setupHead(unitsPerEm=UNITS_PER_EM, created=0, modified=0, fontRevision=3.0)
    fb.font["head"].created = 0
    fb.font["head"].modified = 0
    fb.save(out_path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_seven_segment_font.py OUT.ttf")
    main(sys.argv[1])
