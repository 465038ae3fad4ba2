"""Reading the pages, and saying what differs: shared by the table checks."""
import os
import re

failures = []
unchecked = []


def fail(table, how):
    failures.append(table)
    print(f"FAIL: {table}: {how}")


def read(source, path):
    with open(os.path.join(source, path), encoding="utf-8") as f:
        return f.read()


def table_rows(text, heading=None):
    """The rows of the first Markdown table (after HEADING when given), as
    lists of cells, header and rule left out."""
    lines = text.split("\n")
    start = 0
    if heading is not None:
        start = next(i for i, line in enumerate(lines) if line.strip() == heading)
    rows, inside = [], False
    for line in lines[start:]:
        if line.startswith("|"):
            inside = True
            # A \| inside a cell is text, not a border.
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            rows.append(cells)
        elif inside:
            break
    return [r for r in rows[2:]]


def anchors(text):
    """The anchors GitHub gives a page's headings: lower case, punctuation
    but hyphens dropped, spaces made hyphens."""
    found = set()
    for heading in re.findall(r"^#+ (.*)$", re.sub(r"^```.*?^```", "", text, flags=re.S | re.M), re.M):
        found.add(re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-"))
    return found
