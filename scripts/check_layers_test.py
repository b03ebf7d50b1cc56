#!/usr/bin/env python3
"""Tests of check_layers.py on small trees made here: a tree that keeps to its
table passes; a wrong include, a circle in the table, a circle of includes
inside a folder and a folder missing from the table each fail with the file,
the line and the rule."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

TABLE = """# Architecture
<!-- layers:begin -->
| folder | floor | may include |
|---|---|---|
| `platform/` | 1 | platform |
| `core/` | 2 | core, platform |
| `camera/` | 3 | camera, core/types.h |
| `shell/` | 4 | shell, camera, core, platform |
<!-- layers:end -->
"""


def make_tree(root, files, table=TABLE):
    os.makedirs(os.path.join(root, "docs"))
    with open(os.path.join(root, "docs", "architecture.md"), "w") as f:
        f.write(table)
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)


GOOD = {
    "platform/platform.h": "#pragma once\n",
    "core/types.h": '#include "platform/platform.h"\n',
    "core/state.h": '#include "core/types.h"\n',
    "camera/camera.h": '#include <cstdint>\n#include "core/types.h"\n#include "generated.inc"\n',
    "shell/shell.cpp": '#include "camera/camera.h"\n#include "core/state.h"\n',
}


def run(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stdout


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_keeps_to_its_table_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, GOOD)
            code, out = run(root)
            self.assertEqual(code, 0, out)

    def test_wrong_includes_fail_with_file_line_and_rule(self):
        cases = [  # (label, file, text, expected line of the report)
            ("upward", "core/types.h", '#pragma once\n#include "shell/shell.cpp"\n',
             "core/types.h:2: includes shell/shell.cpp, but core/ may include only core, platform"),
            ("single file rule", "camera/camera.h", '#include "core/state.h"\n',
             "camera/camera.h:1: includes core/state.h, but camera/ may include only camera, "
             "core/types.h"),
        ]
        for label, path, text, expected in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                make_tree(root, {**GOOD, path: text})
                code, out = run(root)
                self.assertEqual(code, 1, label)
                self.assertIn(expected, out, label)

    def test_a_circle_in_the_table_fails(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, GOOD, TABLE.replace("| core, platform |", "| core, platform, shell |"))
            code, out = run(root)
            self.assertEqual(code, 1)
            self.assertIn("include each other in a circle: ", out)
            self.assertIn("core -> shell", out)

    def test_a_circle_of_includes_inside_a_folder_fails(self):
        cases = [  # (label, planted files, expected line of the report)
            ("two headers", {"core/types.h": '#include "core/state.h"\n'},
             "core/: its files include each other in a circle: "
             "core/state.h -> core/types.h -> core/state.h"),
            ("three files, one include written beside its file",
             {"shell/a.h": '#include "shell/b.h"\n', "shell/b.h": '#include "c.h"\n',
              "shell/c.h": '#include "shell/a.h"\n'},
             "shell/: its files include each other in a circle: "
             "shell/a.h -> shell/b.h -> shell/c.h -> shell/a.h"),
        ]
        for label, planted, expected in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                make_tree(root, {**GOOD, **planted})
                code, out = run(root)
                self.assertEqual(code, 1, label)
                self.assertIn(expected, out, label)

    def test_a_folder_without_a_row_fails(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**GOOD, "extra/x.cpp": "int x;\n"})
            code, out = run(root)
            self.assertEqual(code, 1)
            self.assertIn("extra/: holds source files but has no row in the table", out)


if __name__ == "__main__":
    unittest.main()
