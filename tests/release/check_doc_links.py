#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks that every relative link of the documentation resolves: README.md, docs/*.md, bench/*.md and
python/README.md. A link's file must exist beside the page, and a #fragment into a Markdown page must name
one of its headings (GitHub's anchors: lower case, punctuation dropped, spaces as hyphens). Links with a
scheme (https:, mailto:) and text inside fenced code blocks are not links. docs/reference.md is the
doxygen main page, whose links point into the rendered pages, so it is left out.

Usage: check_doc_links.py SOURCE_DIR
"""
import pathlib
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCED = re.compile(r"^```.*?^```", re.S | re.M)


def anchors(page):
    """The anchors of page's headings."""
    found = set()
    for line in FENCED.sub("", page.read_text()).splitlines():
        heading = re.match(r"#+\s+(.*)", line)
        if heading:
            found.add(re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower()).replace(" ", "-"))
    return found


def broken(source_dir):
    """'page: link' for each link of the documentation that does not resolve."""
    pages = [source_dir / "README.md", *sorted((source_dir / "docs").glob("*.md")),
             *sorted((source_dir / "bench").glob("*.md")), source_dir / "python" / "README.md"]
    faults = []
    for page in pages:
        if page.relative_to(source_dir).as_posix() == "docs/reference.md" or not page.exists():
            continue
        for target in LINK.findall(FENCED.sub("", page.read_text())):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            destination = page.parent / path if path else page
            if not destination.exists():
                faults.append(f"{page.relative_to(source_dir)}: {target}: no such file")
            elif fragment and destination.suffix == ".md" and fragment not in anchors(destination):
                faults.append(f"{page.relative_to(source_dir)}: {target}: no such heading")
    return faults


if __name__ == "__main__":
    faults = broken(pathlib.Path(sys.argv[1]))
    print("\n".join(faults) or "every link resolves")
    sys.exit(1 if faults else 0)
