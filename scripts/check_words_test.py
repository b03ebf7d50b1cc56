#!/usr/bin/env python3
"""Tests of check_words.py on small trees made here: a tree in the program's
own words passes; a planted word in a comment, a test name or a doc fails with
the file, the line and the word; words that only contain it pass; build and
hidden folders and binary files are not read."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_words.py")
# Built from pieces, so that the repository's own check passes this file.
PART, PARTS, DOC = "Pa" + "rt", "Pa" + "rts", "spec" + "ification"

CLEAN = {
    "core/state.h": "// The state record: every subsystem reads and writes it.\n",
    "docs/guide.md": "# Guide\n\nA Partial frame is apart from the rest; a particle of dust.\n",
    "tests/series_test.cpp": "TEST(Series, EveryPictureIsSaved) {}\n",
    "host/options.cpp": "// --camera SPEC chooses the port.\nstruct ChildSpec {};\n",
}


def make_tree(root, files):
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))


def run(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stdout


class CheckWords(unittest.TestCase):
    def test_a_tree_in_the_programs_own_words_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            code, out = run(root)
            self.assertEqual(code, 0, out)

    def test_a_planted_word_fails_with_file_line_and_word(self):
        cases = [  # (file, text, expected report line)
            ("core/state.h", f"#pragma once\n// Every {PART} reads it.\n",
             f'core/state.h:2: "{PART}"'),
            ("docs/architecture.md", f"# Architecture\n\n## Where each {PART} lives\n",
             f'docs/architecture.md:3: "{PART}"'),
            ("tests/files_test.cpp", f"// Runs {PARTS} directly.\nTEST(A, B) {{}}\n",
             f'tests/files_test.cpp:1: "{PARTS}"'),
            ("README.md", f"Built from the {DOC.upper()}.\n", f'README.md:1: "{DOC.upper()}"'),
            ("acquire/expose.cpp", "// as \u00a7 3.1 says\n", 'acquire/expose.cpp:1: "\u00a7"'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path), tempfile.TemporaryDirectory() as root:
                make_tree(root, dict(CLEAN, **{path: text}))
                code, out = run(root)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_build_and_hidden_folders_and_binary_files_are_not_read(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, dict(CLEAN, **{
                f"build/test/notes.txt": f"{PART}\n",
                f".git/COMMIT_EDITMSG": f"{PART}\n",
                "docs/images/floors.png": b"\x89PNG\0" + PART.encode(),
            }))
            code, out = run(root)
            self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
