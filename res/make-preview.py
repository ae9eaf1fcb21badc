#!/usr/bin/env python3
"""Render every picture in res/ into preview.png (1x and 2x on the toolbar grey,
plus the image list at 16 px on white) so the artwork can be judged at real size.
Needs rsvg-convert and ImageMagick; not part of the build."""
import pathlib
import subprocess
import sys
import tempfile

RES = pathlib.Path(__file__).resolve().parent
GREY = "rgb(223,223,223)"
FONT = ["-font", "DejaVu-Sans", "-pointsize", "10", "-fill", "black"]


def run(*args):
    subprocess.run([str(a) for a in args], check=True)


def render(svg, w, h, out):
    run("rsvg-convert", "-w", w, "-h", h, "-o", out, svg)


def cell(tmp, svg, sizes, label, bg, name):
    """One labelled tile: the picture at each size side by side."""
    pngs = []
    for i, (w, h) in enumerate(sizes):
        png = tmp / f"{name}-{i}.png"
        render(svg, w, h, png)
        pngs.append((png, w, h))
    width = max(112, sum(w for _, w, _ in pngs) + 12 * len(pngs) + 8)
    height = max(h for _, _, h in pngs) + 30
    out = tmp / f"{name}.png"
    cmd = ["convert", "-size", f"{width}x{height}", f"xc:{bg}"]
    x = 8
    for png, w, h in pngs:
        cmd += [str(png), "-geometry", f"+{x}+6", "-composite"]
        x += w + 12
    cmd += FONT + ["-annotate", f"+6+{height - 8}", label, str(out)]
    run(*cmd)
    return out


def row(tmp, tiles, name):
    out = tmp / f"{name}.png"
    run("convert", *tiles, "-background", GREY, "-gravity", "North", "+append", out)
    return out


def heading(tmp, text, width, name):
    out = tmp / f"{name}.png"
    run("convert", "-size", f"{width}x22", f"xc:{GREY}", *FONT, "-pointsize", "12",
        "-annotate", "+8+16", text, out)
    return out


def main():
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        listing = sorted((RES / "icons/imagelist").glob("*.svg"))
        rows = []
        tiles = [cell(tmp, p, [(16, 16), (32, 32)], p.stem, GREY, f"il{i}")
                 for i, p in enumerate(listing)]
        rows += [heading(tmp, "Image list (16 / 32)", 900, "h1"),
                 row(tmp, tiles[:7], "r1"), row(tmp, tiles[7:], "r2")]
        white = [cell(tmp, p, [(16, 16)], p.stem[:2], "white", f"w{i}")
                 for i, p in enumerate(listing)]
        rows += [heading(tmp, "Image list at 16 px on white", 900, "h2"),
                 row(tmp, white, "r3")]
        others = [RES / "icons/vantrel.svg"] + sorted((RES / "icons/drives").glob("*.svg"))
        tiles = [cell(tmp, p, [(16, 16), (32, 32), (64, 64)] if p.stem == "vantrel"
                      else [(32, 32), (64, 64)], p.stem, GREY, f"d{i}")
                 for i, p in enumerate(others)]
        rows += [heading(tmp, "Program icon (16 / 32 / 64) and drive kinds (32 / 64)", 900, "h3"),
                 row(tmp, tiles, "r4")]
        pics = [cell(tmp, RES / "pictures/smart-logo.svg", [(150, 50), (300, 100)],
                     "smart-logo", GREY, "p0"),
                cell(tmp, RES / "pictures/about.svg", [(128, 85), (256, 170)],
                     "about", GREY, "p1")]
        jpg = tmp / "about-jpg.png"
        run("convert", RES / "pictures/about.jpg", jpg)
        pics.append(cell_from_png(tmp, jpg, "about.jpg"))
        rows += [heading(tmp, "Pictures (1x / 2x)", 900, "h4"), row(tmp, pics, "r5")]
        run("convert", *rows, "-background", GREY, "-gravity", "NorthWest", "-append", "+repage", "-depth", "8",
            RES / "preview.png")


def cell_from_png(tmp, png, label):
    out = tmp / "jpgcell.png"
    run("convert", "-size", "150x125", f"xc:{GREY}", png, "-geometry", "+8+6",
        "-composite", *FONT, "-annotate", "+6+117", label, out)
    return out


if __name__ == "__main__":
    sys.exit(main())
