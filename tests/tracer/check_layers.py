#!/usr/bin/env python3
"""Fails when an include runs against the tracer's arrows, which run one way:
geometry knows no stage; the readers and the tracing stages know nothing of
the renderer or the command line; the lattice stages know nothing of the
grey ones.

usage: check_layers.py TRACER_DIR   (the tracer/ folder of the tree)

Each include is looked up as the compiler would find it: beside the file
(quoted form), then under the include roots tracer/lib and tracer. The
check first proves itself on made-up trees, so that it cannot pass by
seeing nothing.
"""
import os
import re
import sys
import tempfile

# Each folder checked, and the folders its files may not include from.
RULES = (
    ("lib/geom", ("lib/read", "lib/trace", "lib/render", "lib/parallel", "cli")),
    ("lib/read", ("lib/render", "cli")),
    ("lib/trace", ("lib/render", "cli")),
    ("lib/trace/lattice", ("lib/trace/grey",)),
)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def violations(tracer):
    tracer = os.path.realpath(tracer)
    roots = [os.path.join(tracer, "lib"), tracer]
    found = []
    for checked, forbidden_folders in RULES:
        forbidden = [os.path.join(tracer, f) for f in forbidden_folders]
        for folder, _, files in os.walk(os.path.join(tracer, checked)):
            for name in sorted(files):
                source = os.path.join(folder, name)
                with open(source, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        bases = ([folder] if m.group(1) == '"' else []) + roots
                        for base in bases:
                            target = os.path.realpath(os.path.join(base, m.group(2)))
                            if os.path.exists(target):
                                if any(inside(target, f) for f in forbidden):
                                    found.append(f"{os.path.relpath(source, tracer)}:{number}: "
                                                 f"includes {m.group(2)}")
                                break
    return found


def self_test():
    # A tree of one header in each folder a rule forbids, and files that
    # reach them each way an include can; then the same tree clean.
    with tempfile.TemporaryDirectory() as tree:
        for folder in ("lib/geom", "lib/read", "lib/trace/lattice", "lib/trace/grey",
                       "lib/render", "cli"):
            os.makedirs(os.path.join(tree, folder))
        for header in ("lib/render/svg.h", "cli/options.h", "lib/trace/lattice/polygon.h",
                       "lib/trace/grey/levels.h", "lib/geom/point.h"):
            open(os.path.join(tree, header), "w").close()
        bad = {
            "lib/trace/bad.cpp": ['#include "render/svg.h"', '#include <render/svg.h>',
                                  '  #  include "../render/svg.h"', '#include "cli/options.h"',
                                  '#include "../../cli/options.h"'],
            "lib/trace/lattice/bad.cpp": ['#include "trace/grey/levels.h"',
                                          '#include "../grey/levels.h"'],
            "lib/geom/bad.h": ['#include "trace/lattice/polygon.h"', '#include "../read/x.h"',
                               '#include "trace/grey/levels.h"'],
        }
        open(os.path.join(tree, "lib/read/x.h"), "w").close()
        for path, lines in bad.items():
            with open(os.path.join(tree, path), "w") as f:
                f.write("\n".join(lines + ['#include "geom/point.h"', "#include <vector>"]) + "\n")
        if len(violations(tree)) != sum(len(lines) for lines in bad.values()):
            return False
        for path in bad:
            os.remove(os.path.join(tree, path))
        with open(os.path.join(tree, "lib/trace/grey/good.cpp"), "w") as f:
            f.write('#include "trace/lattice/polygon.h"\n#include "levels.h"\n'
                    '#include "geom/point.h"\n')
        with open(os.path.join(tree, "lib/read/good.cpp"), "w") as f:
            f.write('#include "trace/lattice/polygon.h"\n#include "x.h"\n')
        return not violations(tree)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not self_test():
        print("the check misses broken includes or flags sound ones", file=sys.stderr)
        return 1
    found = violations(sys.argv[1])
    for v in found:
        print(v, file=sys.stderr)
    if not found:
        print("geom/ includes no stage, read/ and trace/ nothing from render/ or cli/, "
              "trace/lattice/ nothing from trace/grey/")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
