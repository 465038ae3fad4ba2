"""The tree's tables: the README's Layout against the folders, and every
link of the pages against the pages and their headings."""
import os
import re
import subprocess

from pages import anchors, fail, failures, read, table_rows


def check_links(source):
    pages = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(source, "docs"))
                                   if f.endswith(".md") and f != "kit-README.md")
    links = 0
    for page in pages:
        text = re.sub(r"^```.*?^```", "", read(source, page), flags=re.S | re.M)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            links += 1
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(os.path.join(source, file)):
                fail("links", f"{page} links to {target}: no {file}")
            elif anchor and file.endswith(".md") and anchor not in anchors(read(source, file)):
                fail("links", f"{page} links to {target}: {file} has no heading of that anchor")
    if "links" not in failures:
        print(f"links: {links} links of {len(pages)} pages, each to a page and a heading that are there")


def tree_folders(source):
    """Every folder of the tree, as 'a/b', hidden ones and build folders left out."""
    try:
        files = subprocess.run(["git", "-C", source, "ls-files"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               check=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        files = []
        for here, dirs, names in os.walk(source):
            rel = os.path.relpath(here, source)
            dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel == "." and
                       (d.startswith("build") or d == "dist"))]
            files += [os.path.normpath(os.path.join(rel, n)) for n in names]
    folders = set()
    for f in files:
        parts = f.split("/")[:-1]
        if parts and not parts[0].startswith("."):
            folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    return folders


def check_layout(source):
    folders = tree_folders(source)
    tops = {f for f in folders if "/" not in f}
    named = set()
    rows = table_rows(read(source, "README.md"), "## Layout")
    for cells in rows:
        paths = re.findall(r"`([^`]+)`", cells[0])
        if len(cells) < 2 or not cells[1]:
            fail("layout", f"{cells[0]} is not described")
        # The folders a description names by their full path count as shown.
        paths += [p for p in re.findall(r"`([\w./-]+/)`", cells[1]) if p.split("/")[0] in tops]
        for path in paths:
            if not os.path.exists(os.path.join(source, path)):
                fail("layout", f"`{path}` is in the table, not in the tree")
            named.add(path.rstrip("/"))
    for top in sorted(tops):
        shown = [p for p in named if p == top or p.startswith(top + "/")]
        if not shown:
            fail("layout", f"{top}/ is in the tree, not in the table")
            continue
        depth = max(p.count("/") + 1 for p in shown if os.path.isdir(os.path.join(source, p))) \
            if any(os.path.isdir(os.path.join(source, p)) for p in shown) else 1
        for folder in sorted(f for f in folders if f.startswith(top + "/") and f.count("/") + 1 <= depth):
            if not any(p == folder or p.startswith(folder + "/") for p in named):
                fail("layout", f"{folder}/ is in the tree, not in the table (which shows {top}/ "
                     f"{depth} folders deep)")
    if "layout" not in failures:
        print(f"layout: {len(rows)} rows, every top-level folder and every folder at the depth shown")
