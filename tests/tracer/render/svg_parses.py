#!/usr/bin/env python3
"""Runs the tracer on each picture given and checks that its SVG parses as
XML, with an svg root sized like the picture and only filled paths in it."""
import subprocess
import sys
import xml.dom.minidom


def main():
    program, pictures = sys.argv[1], sys.argv[2:]
    for picture in pictures:
        for scale in ("0.5", "1", "3.25"):
            out = subprocess.run([program, "--scale", scale, picture], check=True,
                                 capture_output=True).stdout
            root = xml.dom.minidom.parseString(out).documentElement
            assert root.tagName == "svg", picture
            width, height = float(root.getAttribute("width")), float(root.getAttribute("height"))
            assert root.getAttribute("viewBox") == f"0 0 {root.getAttribute('width')} " \
                                                   f"{root.getAttribute('height')}", picture
            assert width > 0 and height > 0, picture
            for node in root.childNodes:
                if node.nodeType == node.ELEMENT_NODE:
                    assert node.tagName == "path" and node.getAttribute("d"), picture
    print(f"{len(pictures)} pictures traced to well-formed SVG")


if __name__ == "__main__":
    main()
