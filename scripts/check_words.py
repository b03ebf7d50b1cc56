#!/usr/bin/env python3
"""Checks that the code, the tests and the docs speak of the program's own
components ("the exposure", "the camera core", "the series"), never of a
document the program was built from or its numbered sections.

Every text file of the tree is read (build folders, hidden folders and binary
files left out); each line that holds one of the words below is reported with
the file, the line and the word. Exit code 0 when there is none.

Usage: check_words.py [ROOT]   (default: the repository this script is in)
"""
import os
import re
import sys

# The patterns are spelled so that this file does not match them itself.
WORDS = [
    (re.compile(r"\bP[a]rts?\b"), "a component named as a part of a document"),
    (re.compile(r"\bspe[c]ification\b", re.IGNORECASE), "the document named"),
    (re.compile(r"\bspe[c]\.md\b", re.IGNORECASE), "the document's file"),
    (re.compile("\u00a7"), "a numbered section"),
]


def text_lines(path):
    """The file's lines, or None when it is not text."""
    with open(path, "rb") as f:
        data = f.read()
    if b"\0" in data:
        return None
    try:
        return data.decode("utf-8").splitlines()
    except UnicodeDecodeError:
        return None


def check(root):
    problems = []
    for dirpath, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            lines = text_lines(path)
            if lines is None:
                continue
            rel = os.path.relpath(path, root)
            for number, line in enumerate(lines, 1):
                for pattern, what in WORDS:
                    m = pattern.search(line)
                    if m:
                        problems.append(f"{rel}:{number}: \"{m.group(0)}\" ({what})")
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"words: {len(problems)} line(s) name the program's components after a document; "
              "say what the code does in the program's own words")
        return 1
    print("words: the code, the tests and the docs use the program's own words")
    return 0


if __name__ == "__main__":
    sys.exit(main())
