#!/usr/bin/env python3
"""Build time of single pages that used to be slow, each in its own project, with the real zvk.

Usage: bench/bench_pages.py [--zvk out/default/zvk] [--runs 3] [--work DIR] [--only NAME]

Cases:
  tags-dotted      31 KB page, 300 script and 300 link tags on one line (its own references on the
                   next line), named p.v2.html
  tags-plain       the same page named pv2.html
  tags-dotted-big  600 KB of such lines, named p.v2.html
  selfinclude-K    a page of K directives naming a fragment that includes itself twice, with a
                   project variable whose value holds a placeholder (grows to 0.46 MB for K=4, 4.6 MB for K=5)
Prints the median wall time of `zvk build` per case and the size of the page it wrote.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))


def tagline(n):
    return "".join('<script src="/s/lib%d.js"></script><link rel="stylesheet" href="/s/lib%d.css">' % (i, i)
                   for i in range(n))


def tagspage(lines):
    body = "\n".join(tagline(300) for _ in range(lines))
    return ("<html><head>" + body + '\n<link src="/admin/home/p.v2.css"><script src="/admin/home/p.v2.js">'
            "</script>\n</head><body></body></html>")


# A fragment that includes itself twice, included k times by a page, with a project variable whose
# value holds another placeholder: every directive match repeats a pass over the growing page, and
# so did every placeholder match once a value had brought a placeholder in.
SELF_FRAGMENT = '{%ab}<include file="pub/a"><include file="pub/a">'
SELF_VARIABLES = ("ab\nxy", "A{%xy}\nB")


def selfpage(k):
    return "<head></head>" + '<include file="pub/a">' * k


CASES = {
    "tags-dotted": ("p.v2.html", lambda: tagspage(1), None, None),
    "tags-plain": ("pv2.html", lambda: tagspage(1), None, None),
    "tags-dotted-big": ("p.v2.html", lambda: tagspage(20), None, None),
    "selfinclude-4": ("index.html", lambda: selfpage(4), {"pub/a.html": SELF_FRAGMENT}, SELF_VARIABLES),
    "selfinclude-5": ("index.html", lambda: selfpage(5), {"pub/a.html": SELF_FRAGMENT}, SELF_VARIABLES),
}


def run(zvk, work, name, runs):
    page, content, extra, variables = CASES[name]
    times = []
    size = 0
    for _ in range(runs):
        shutil.rmtree(work, ignore_errors=True)
        dev = os.path.join(work, "dev")
        os.makedirs(os.path.join(dev, "home"))
        with open(os.path.join(dev, "home", page), "w", encoding="utf-8") as f:
            f.write(content())
        for rel, text in (extra or {}).items():
            os.makedirs(os.path.dirname(os.path.join(dev, rel)), exist_ok=True)
            with open(os.path.join(dev, rel), "w", encoding="utf-8") as f:
                f.write(text)
        db = os.path.join(work, "bench.db")
        add = [zvk, "--db", db, "add", "title=bench", "source=" + dev + "/", "topath=" + work + "/out/",
               "adminpath=/admin/", "osspath=/static/"]
        if variables:
            add += ["variable=" + variables[0], "variablecont=" + variables[1]]
        pid = subprocess.run(add, check=True, capture_output=True, text=True).stdout.strip()
        start = time.perf_counter()
        proc = subprocess.run([zvk, "--db", db, "build", pid, "--jsversion", "1"], capture_output=True, text=True)
        times.append(time.perf_counter() - start)
        if proc.returncode != 0:
            sys.exit("%s: build failed: %s" % (name, proc.stderr.strip()))
        size = os.path.getsize(os.path.join(work, "out", "home", page))
    return statistics.median(times), size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zvk", default=os.path.join(here, "..", "out", "default", "zvk"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default="/tmp/zvk-bench-pages")
    ap.add_argument("--only")
    a = ap.parse_args()
    zvk = os.path.abspath(a.zvk)
    print("%-16s %12s %12s" % ("case", "median ms", "page bytes"))
    for name in CASES:
        if a.only and name != a.only:
            continue
        t, size = run(zvk, os.path.abspath(a.work), name, a.runs)
        print("%-16s %12.1f %12d" % (name, t * 1000, size))
    shutil.rmtree(a.work, ignore_errors=True)


if __name__ == "__main__":
    main()
