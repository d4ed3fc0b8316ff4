#!/usr/bin/env python3
"""Fails when a file of the reading or tracing stages includes one of the
renderer's or the command line's: arrows run one way, read/ and trace/ know
nothing of render/ or cli/.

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

CHECKED = ("lib/read", "lib/trace")
FORBIDDEN = ("lib/render", "cli")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def violations(tracer):
    tracer = os.path.realpath(tracer)
    roots = [os.path.join(tracer, "lib"), tracer]
    forbidden = [os.path.join(tracer, f) for f in FORBIDDEN]
    found = []
    for checked in CHECKED:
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
    # A tree of one header in each forbidden folder, and a tracing file
    # that reaches them each way an include can; then the same tree clean.
    with tempfile.TemporaryDirectory() as tree:
        for folder in ("lib/read", "lib/trace", "lib/render", "cli"):
            os.makedirs(os.path.join(tree, folder))
        for header in ("lib/render/svg.h", "cli/options.h", "lib/trace/polygon.h"):
            open(os.path.join(tree, header), "w").close()
        bad = ['#include "render/svg.h"', '#include <render/svg.h>', '  #  include "../render/svg.h"',
               '#include "cli/options.h"', '#include "../../cli/options.h"']
        with open(os.path.join(tree, "lib/trace/bad.cpp"), "w") as f:
            f.write("\n".join(bad + ['#include "trace/polygon.h"', "#include <vector>"]) + "\n")
        if len(violations(tree)) != len(bad):
            return False
        os.remove(os.path.join(tree, "lib/trace/bad.cpp"))
        with open(os.path.join(tree, "lib/read/good.cpp"), "w") as f:
            f.write('#include "trace/polygon.h"\n#include "polygon.h"\n')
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
        print("read/ and trace/ include nothing from render/ or cli/")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
