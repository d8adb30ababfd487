#!/usr/bin/env python3
"""quenlith_client.py <sample.zor> <library folder>: a Python program drives libquenlith.so through
its JSON functions and the test host, with ctypes alone. It opens the sample plant, finds tank
T-101, frames it from above, renders and checks the pixels and the PNG, reads the tank's size,
changes the document's frame rate, saves and reads the rate back from the saved file. Exit code 0
when every step gave what it should; each failure is printed."""

import ctypes
import json
import os
import struct
import sys
import tempfile
import zlib

SIZE = 64
# The sample's colours, the tank's first, and the host's black background.
COLOURS = [(0.72, 0.76, 0.82), (0.10, 0.55, 0.30), (0.15, 0.30, 0.75), (0.90, 0.68, 0.10),
           (0.80, 0.28, 0.12), (0.85, 0.85, 0.80), (0.0, 0.0, 0.0)]


class Vec3(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("z", ctypes.c_double)]


class Box(ctypes.Structure):
    _fields_ = [("min", Vec3), ("max", Vec3)]


def bind(folder):
    """The two libraries with the signatures of the calls used; the engine's first."""
    engine = ctypes.CDLL(os.path.join(folder, "libquenlith.so.1"), mode=ctypes.RTLD_GLOBAL)
    host = ctypes.CDLL(os.path.join(folder, "libkx_test_host.so"))
    p, i32, text = ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p
    signatures = {
        engine: {
            "KxOpBimViewerBridgeInit": (i32, []),
            "KxOpBimViewerBridgeTerm": (i32, []),
            "KxOpBridgeGetCamera": (i32, [p, p, p]),
            "KxOpBridgeSetCamera": (i32, [p, text, p]),
            "KxOpBridgeSetFindSpec": (i32, [p, text, p]),
            "KxOpBridgeGetItemReferencesJson": (i32, [p, p, p]),
            "KxOpBridgeReadItemReferencesJson": (i32, [p, text, p]),
            "KxOpBridgeWriteBox": (i32, [p, ctypes.POINTER(Box), p]),
            "KxOpBridgeSetDocumentOptions": (i32, [p, text]),
            "KxOpBridgeGetDocumentOptions": (i32, [p, p]),
        },
        host: {
            "KxTestHostStart": (p, [text, i32, i32]),
            "KxTestHostStop": (None, [p]),
            "KxTestHostOpen": (i32, [p, text]),
            "KxTestHostSave": (i32, [p, text]),
            "KxTestHostKernel": (p, [p]),
            "KxTestHostViewPoint": (p, [p]),
            "KxTestHostNewSelection": (p, []),
            "KxTestHostDeleteSelection": (None, [p]),
            "KxTestHostNewFindSpec": (p, []),
            "KxTestHostDeleteFindSpec": (None, [p]),
            "KxTestHostNewText": (p, []),
            "KxTestHostTextBytes": (text, [p]),
            "KxTestHostDeleteText": (None, [p]),
            "KxTestHostFindAll": (i32, [p, p, p]),
            "KxTestHostFirstItemBox": (i32, [p, ctypes.POINTER(Box)]),
            "KxTestHostPropertyText": (i32, [p, p, text, text, p]),
            "KxTestHostRender": (i32, [p, text, ctypes.POINTER(ctypes.c_uint8)]),
        },
    }
    for library, functions in signatures.items():
        for name, (result, arguments) in functions.items():
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
    return engine, host


def png_pixels(path):
    """The RGBA rows of an 8-bit, non-interlaced RGBA PNG, decoded with zlib alone."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, header, compressed = 8, None, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("not 8-bit RGBA")
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, rows


TANK, PIPE = 0, 4


def nearest(pixel):
    """The index of the colour nearest the pixel's."""
    def distance(colour):
        return sum((pixel[c] / 255.0 - colour[c]) ** 2 for c in range(3))
    return min(range(len(COLOURS)), key=lambda i: distance(COLOURS[i]))


def main():
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} <sample.zor> <library folder>", file=sys.stderr)
        return 2
    sample, folder = sys.argv[1], sys.argv[2]
    engine, host_library = bind(folder)
    failures = []

    def check(condition, what, detail=""):
        if not condition:
            failures.append(what)
            print(f"FAILED: {what}{': ' if detail else ''}{detail}", file=sys.stderr)
        return condition

    with tempfile.TemporaryDirectory(prefix="quenlith_client_") as scratch:
        check(engine.KxOpBimViewerBridgeInit() != 0, "the first Init registers the camera")
        host = host_library.KxTestHostStart(scratch.encode(), SIZE, SIZE)
        if not check(host, "the host starts"):
            return 1
        kernel = host_library.KxTestHostKernel(host)
        out = host_library.KxTestHostNewText()
        spec = host_library.KxTestHostNewFindSpec()
        found = host_library.KxTestHostNewSelection()
        read = host_library.KxTestHostNewSelection()

        def text():
            return host_library.KxTestHostTextBytes(out).decode()

        if check(host_library.KxTestHostOpen(host, sample.encode()), "the sample opens", sample):
            view = host_library.KxTestHostViewPoint(host)
            check(engine.KxOpBridgeGetCamera(kernel, view, out) and
                  json.loads(text())["Type"] == "QuarloCommonCamera", "the camera", text())

            search = {"Type": "FindSpec", "Version": 1, "Category": "Item", "Property": "Tag",
                      "Value": {"Type": "Data", "Version": 1, "ValueType": "DisplayString", "Value": "T-101"}}
            check(engine.KxOpBridgeSetFindSpec(None, json.dumps(search).encode(), spec),
                  "the find specification")
            check(host_library.KxTestHostFindAll(host, spec, found) == 1, "one item tagged T-101")
            items = []
            if check(engine.KxOpBridgeGetItemReferencesJson(kernel, found, out), "the found items"):
                items = json.loads(text())
            check(len(items) == 2 and isinstance(items[0], int) and isinstance(items[1], str),
                  "the found items as one [index, path] pair", text())
            check(engine.KxOpBridgeReadItemReferencesJson(kernel, json.dumps(items).encode(), read),
                  "the items read back")

            box = Box()
            if check(host_library.KxTestHostFirstItemBox(read, ctypes.byref(box)) and box.max.x > box.min.x,
                     "the tank's box"):
                check(engine.KxOpBridgeWriteBox(None, ctypes.byref(box), out) and
                      json.loads(text()) == [[box.min.x, box.min.y, box.min.z],
                                             [box.max.x, box.max.y, box.max.z]],
                      "the box written in full precision", text())
                width = box.max.x - box.min.x
                centre = [(low + high) / 2 for low, high in
                          ((box.min.x, box.max.x), (box.min.y, box.max.y), (box.min.z, box.max.z))]
                height = box.max.z + 2 * width
                camera = {"Type": "QuarloCommonCamera", "Version": 1, "UnitsToMetersScaleFactor": 1,
                          "WorldUpDirection": [0, 0, 1], "WorldFrontDirection": [0, 1, 0],
                          "WorldRightDirection": [1, 0, 0], "Position": [centre[0], centre[1], height],
                          "ViewDirection": [0, 0, -1], "UpDirection": [0, 1, 0], "Projection": "Orthographic",
                          "VerticalExtent": width, "HorizontalExtent": width,
                          "TargetDistance": height - centre[2]}
                check(engine.KxOpBridgeSetCamera(kernel, json.dumps(camera).encode(), view),
                      "the camera from above")
                image = os.path.join(scratch, "view.png")
                if check(host_library.KxTestHostRender(host, image.encode(), None), "the render"):
                    width_px, height_px, rows = png_pixels(image)
                    check((width_px, height_px) == (SIZE, SIZE), "the image's size",
                          f"{width_px} x {height_px}")
                    # Line L-101 comes down onto the roof's centre; beside it, across the line, the roof.
                    column = SIZE // 2 * 4
                    middle = rows[SIZE // 2][column:column + 3]
                    roof = rows[SIZE // 2 - SIZE // 8][column:column + 3]
                    check(nearest(middle) == PIPE, "the centre shows the line's colour", str(tuple(middle)))
                    check(nearest(roof) == TANK, "the roof beside it shows the tank's colour",
                          str(tuple(roof)))
                    check(rows[0][:3] == b"\0\0\0", "a corner shows the background", str(tuple(rows[0][:3])))
            check(host_library.KxTestHostPropertyText(host, read, b"Item", b"Size", out) and
                  text() == "3.000 m",
                  "the tank's size as a length of 3 m", text())

            options = {"Type": "DocumentOptions", "Version": 1, "FrameRate": 30}
            check(engine.KxOpBridgeSetDocumentOptions(kernel, json.dumps(options).encode()),
                  "the frame rate set")
            saved = os.path.join(scratch, "saved.zor")
            if check(host_library.KxTestHostSave(host, saved.encode()), "the save", saved):
                again = host_library.KxTestHostStart(scratch.encode(), SIZE, SIZE)
                check(again and host_library.KxTestHostOpen(again, saved.encode()) and
                      engine.KxOpBridgeGetDocumentOptions(host_library.KxTestHostKernel(again), out) and
                      json.loads(text()).get("FrameRate") == 30, "the saved document's frame rate", text())
                host_library.KxTestHostStop(again)

        host_library.KxTestHostDeleteSelection(read)
        host_library.KxTestHostDeleteSelection(found)
        host_library.KxTestHostDeleteFindSpec(spec)
        host_library.KxTestHostDeleteText(out)
        host_library.KxTestHostStop(host)
        check(engine.KxOpBimViewerBridgeTerm() == 1, "the last Term ends the streams")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
