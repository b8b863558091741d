"""Frame images from the description, and the texture-page packer.

A frame is given as a PNG file name, {"png": file, "rect": [x, y, w, h]},
{"rows": [...], "palette": {char: colour}}, {"fill": colour, "size": [w, h]} or
{"pixels": [colour, ...], "size": [w, h]}. All become RGBA `Image`s.

Packing: identical images share one place (and one texture-page entry). Images
are placed on shelves, tallest first (ties by width, then first appearance),
with a transparent gutter around each so filtering never pulls in a
neighbour's pixels. Each page is then cut down to the smallest power-of-two
size holding what it got. The order is fixed, so the same frames always give
the same pages.
"""

from . import png
from .description import Obj, check_int, rgba_of, resolve_path, type_name
from .errors import DescriptionError, GameDataError


class ImageLoader:
    def __init__(self, base_dir):
        self.base_dir = base_dir
        self.cache = {}

    def _png(self, rel, where):
        path = resolve_path(self.base_dir, rel, where)
        if path not in self.cache:
            with open(path, "rb") as f:
                data = f.read()
            try:
                self.cache[path] = png.decode(data, rel)
            except GameDataError as e:
                raise DescriptionError(where, str(e)) from None
        return self.cache[path]

    def load(self, source, where):
        if isinstance(source, str):
            return self._png(source, where)
        o = Obj(source, where)
        if o.has("png"):
            img = self._png(o.str("png"), o.at("png"))
            rect = o.raw("rect", None)
            if rect is not None:
                r = _ints(rect, 4, o.at("rect"))
                try:
                    img = img.crop(*r)
                except GameDataError as e:
                    raise DescriptionError(o.at("rect"), str(e)) from None
        elif o.has("rows"):
            rows = o.list("rows")
            pal = o.obj("palette")
            colours = {}
            for k in pal.d:
                if len(k) != 1:
                    raise DescriptionError(pal.at(k), "palette keys are single characters")
                colours[k] = rgba_of(pal.raw(k), pal.at(k))
            if not rows or not all(isinstance(r, str) for r in rows):
                raise DescriptionError(o.at("rows"), "expected a non-empty list of strings")
            w = len(rows[0])
            if w == 0 or any(len(r) != w for r in rows):
                raise DescriptionError(o.at("rows"), "all rows must have the same, non-zero length")
            out = bytearray()
            for y, r in enumerate(rows):
                for ch in r:
                    if ch not in colours:
                        raise DescriptionError(f"{o.at('rows')}[{y}]", f"character {ch!r} is not in the palette")
                    out += bytes(colours[ch])
            img = png.Image(w, len(rows), out)
        elif o.has("fill"):
            w, h = _ints(o.raw("size"), 2, o.at("size"), lo=1)
            c = rgba_of(o.raw("fill"), o.at("fill"))
            img = png.Image(w, h, bytes(c) * (w * h))
        elif o.has("pixels"):
            w, h = _ints(o.raw("size"), 2, o.at("size"), lo=1)
            px = o.list("pixels")
            if len(px) != w * h:
                raise DescriptionError(o.at("pixels"), f"expected {w * h} pixels for {w}x{h}, found {len(px)}")
            img = png.Image(w, h, b"".join(bytes(rgba_of(p, f"{o.at('pixels')}[{i}]")) for i, p in enumerate(px)))
        else:
            raise DescriptionError(where, "an image needs one of 'png', 'rows', 'fill' or 'pixels'")
        o.done()
        return img


def _ints(v, n, where, lo=None):
    if not isinstance(v, list) or len(v) != n:
        raise DescriptionError(where, f"expected a list of {n} numbers, found {type_name(v)}")
    return [check_int(x, f"{where}[{i}]", lo) for i, x in enumerate(v)]


def _pow2(n):
    p = 1
    while p < n:
        p *= 2
    return p


class Placement:
    def __init__(self, page, x, y, image):
        self.page, self.x, self.y, self.image = page, x, y, image


def pack(images, page_size, gutter):
    """Place `images` (already unique) on pages; returns (placements, pages)."""
    room = page_size - 2 * gutter
    for i, img in enumerate(images):
        if img.width > room or img.height > room:
            raise GameDataError(f"an image of {img.width}x{img.height} does not fit a {page_size}x{page_size} "
                                f"texture page with a {gutter}-pixel gutter; raise textures.page_size")
    order = sorted(range(len(images)), key=lambda i: (-images[i].height, -images[i].width, i))
    placements = [None] * len(images)
    page, x, y, shelf = 0, gutter, gutter, 0
    used = [[0, 0]]
    for i in order:
        img = images[i]
        if x + img.width + gutter > page_size:
            x, y, shelf = gutter, y + shelf + gutter, 0
        if y + img.height + gutter > page_size:
            page, x, y, shelf = page + 1, gutter, gutter, 0
            used.append([0, 0])
        placements[i] = Placement(page, x, y, img)
        used[page][0] = max(used[page][0], x + img.width + gutter)
        used[page][1] = max(used[page][1], y + img.height + gutter)
        x += img.width + gutter
        shelf = max(shelf, img.height)
    pages = []
    for p, (uw, uh) in enumerate(used):
        if not images:
            break
        w, h = _pow2(max(uw, 1)), _pow2(max(uh, 1))
        buf = bytearray(w * h * 4)
        for pl in placements:
            if pl.page != p:
                continue
            img = pl.image
            for r in range(img.height):
                dst = ((pl.y + r) * w + pl.x) * 4
                buf[dst:dst + img.width * 4] = img.rgba[r * img.width * 4:(r + 1) * img.width * 4]
        pages.append(png.Image(w, h, bytes(buf)))
    return placements, pages
