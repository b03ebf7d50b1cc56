#!/usr/bin/env python3
"""Checks every #include "..." of the source folders against the layering
table in docs/architecture.md.

The table lists, for each folder, what its files may include: whole folders
("core") or single files ("core/types.h"). An include that names a file of
the tree outside what its folder may include is reported with the file, the
line and the rule broken; so is a table whose folders include each other in a
circle, and so are files of one folder that include each other in a circle.
An include names a file beside the including one or, failing that, a file
from the top of the tree, as the compiler looks for it. Includes of files that
are not in the tree (generated files, system headers) are not checked. Exit
code 0 when everything keeps to the table.

Usage: check_layers.py [ROOT]   (default: the repository this script is in)
"""
import os
import re
import sys

TABLE_START = "<!-- layers:begin -->"
TABLE_END = "<!-- layers:end -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_EXTENSIONS = (".cpp", ".h", ".cc", ".hpp", ".inc")


def read_table(path):
    """Returns {folder: [allowed entries]} from the table between the markers."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if TABLE_START not in text or TABLE_END not in text:
        raise SystemExit(f"{path}: no layering table between {TABLE_START} and {TABLE_END}")
    body = text.split(TABLE_START, 1)[1].split(TABLE_END, 1)[0]
    rules = {}
    for line in body.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue  # header, separator or prose
        folder = cells[0].strip("`/")
        allowed = [a.strip().strip("`").rstrip("/") for a in cells[2].split(",") if a.strip()]
        rules[folder] = allowed
    return rules


def find_circle(graph):
    """A list of the nodes of a circle in {node: nodes it points to}, the
    first one again at the end, or None."""
    state = {}
    stack = []

    def visit(f):
        state[f] = 1
        stack.append(f)
        for g in sorted(graph.get(f, ())):
            if state.get(g) == 1:
                return stack[stack.index(g):] + [g]
            if g not in state:
                found = visit(g)
                if found:
                    return found
        stack.pop()
        state[f] = 2
        return None

    for f in sorted(graph):
        if f not in state:
            found = visit(f)
            if found:
                return found
    return None


def folder_graph(rules):
    """{folder: the other folders it may include}."""
    return {f: {a.split("/")[0] for a in allowed if a != "*"} - {f}
            for f, allowed in rules.items()}


def resolve(root, including, written):
    """The tree path of an include, or None when no file of the tree has it."""
    for base in (os.path.dirname(including), ""):
        target = os.path.normpath(os.path.join(base, written))
        if not target.startswith("..") and os.path.isfile(os.path.join(root, target)):
            return target
    return None


def allows(allowed, target):
    for a in allowed:
        if a == "*" or target == a or target.startswith(a + "/"):
            return True
    return False


def check(root, table_path):
    rules = read_table(table_path)
    problems = []
    circle = find_circle(folder_graph(rules))
    if circle:
        problems.append(f"{os.path.relpath(table_path, root)}: the table's folders include each "
                        f"other in a circle: {' -> '.join(circle)}")
    for entry in sorted(os.listdir(root)):
        if entry.startswith((".", "build")) or entry in rules:
            continue
        top = os.path.join(root, entry)
        if os.path.isdir(top) and any(n.endswith(SOURCE_EXTENSIONS)
                                      for _, _, names in os.walk(top) for n in names):
            problems.append(f"{entry}/: holds source files but has no row in the table")
    for folder in sorted(rules):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        inside = {}  # the folder's files: the files of the same folder each includes
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXTENSIONS):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                inside.setdefault(rel, set())
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, rel, m.group(1))
                        if target is None:
                            continue  # generated or not ours
                        if target.startswith(folder + "/"):
                            inside[rel].add(target)
                        if not allows(rules[folder], target):
                            problems.append(
                                f"{rel}:{number}: includes {target}, but {folder}/ may include "
                                f"only {', '.join(rules[folder])}")
        circle = find_circle(inside)
        if circle:
            problems.append(f"{folder}/: its files include each other in a circle: "
                            f"{' -> '.join(circle)}")
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root, os.path.join(root, "docs", "architecture.md"))
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} include(s) break the table in docs/architecture.md")
        return 1
    print("layering: every include keeps to the table in docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
