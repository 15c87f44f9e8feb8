"""A tiny PDF writer for tests: pages with text in the standard fonts and RGB pictures, at known
positions, so that what a converter reads back can be checked against what was written."""

import zlib

FONTS = {"F1": "Helvetica", "F2": "Helvetica-Bold", "F3": "Helvetica-Oblique"}


def _escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


class Page:
    def __init__(self, width=612, height=792, rotate=0):
        self.width = width
        self.height = height
        self.rotate = rotate  # quarter turns clockwise when shown, in degrees
        self.ops = []
        self.images = []  # (name, width_px, height_px, rgb bytes)

    def text(self, x, y, text, size=11, font="F1", matrix=None):
        """Text at baseline (x, y); `matrix` (a, b, c, d) replaces the unscaled one."""
        a, b, c, d = matrix or (1, 0, 0, 1)
        data = text.encode("cp1252")
        self.ops.append(b"BT /%s %g Tf %g %g %g %g %g %g Tm (%s) Tj ET" % (
            font.encode(), size, a, b, c, d, x, y, _escape(data.decode("latin-1")).encode("latin-1")))
        return self

    def image(self, x, y, w, h, px_w, px_h, rgb=None, mirrored=False):
        """A picture of px_w × px_h pixels drawn in the box (x, y, w, h); `mirrored` flips it
        left to right."""
        if rgb is None:  # a gradient, so that scaling has something to average
            rgb = bytes(v for i in range(px_w * px_h)
                        for v in ((i % px_w * 7) % 256, (i // px_w * 5) % 256, 128))
        name = "Im%d" % (len(self.images) + 1)
        self.images.append((name, px_w, px_h, rgb))
        if mirrored:
            w, x = -w, x + w
        self.ops.append(b"q %g 0 0 %g %g %g cm /%s Do Q" % (w, h, x, y, name.encode()))
        return self


def build(pages):
    """The bytes of a PDF holding `pages`."""
    objects = []  # bodies, numbered from 1

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_obj = add(None)
    font_ids = {k: add(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding /WinAnsiEncoding >>"
                       % v.encode()) for k, v in FONTS.items()}
    kids = []
    for page in pages:
        xobjects = []
        for name, pw, ph, rgb in page.images:
            data = zlib.compress(rgb)
            img = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                      b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream"
                      % (pw, ph, len(data), data))
            xobjects.append(b"/%s %d 0 R" % (name.encode(), img))
        content = b"\n".join(page.ops)
        contents = add(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        fonts = b" ".join(b"/%s %d 0 R" % (k.encode(), v) for k, v in font_ids.items())
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %g %g] /Rotate %d"
                        b" /Resources << /Font << %s >> /XObject << %s >> >> /Contents %d 0 R >>"
                        % (pages_obj, page.width, page.height, page.rotate, fonts,
                           b" ".join(xobjects), contents)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj
    objects[pages_obj - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, catalog, xref)
    return bytes(out)


def halves(px_w, px_h):
    """RGB pixels: the left half black, the right half white."""
    return bytes(0 if i % px_w < px_w // 2 else 255 for i in range(px_w * px_h) for _ in range(3))


def main():
    """Writes the PDF described by the JSON file argv[2] to the path argv[1]: a list of pages,
    each {"width", "height", "rotate", "text": [[x, y, text, size, font, matrix?]...],
    "images": [[x, y, w, h, px_w, px_h, mirrored?]...]} (images are left black, right white)."""
    import json
    import sys
    pages = []
    with open(sys.argv[2], encoding="utf-8") as f:
        specs = json.load(f)
    for spec in specs:
        page = Page(spec.get("width", 612), spec.get("height", 792), spec.get("rotate", 0))
        for args in spec.get("text", []):
            page.text(*args)
        for x, y, w, h, pw, ph, *rest in spec.get("images", []):
            page.image(x, y, w, h, pw, ph, halves(pw, ph), bool(rest and rest[0]))
        pages.append(page)
    with open(sys.argv[1], "wb") as f:
        f.write(build(pages))


if __name__ == "__main__":
    main()
