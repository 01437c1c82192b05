#!/usr/bin/env python3
"""Full build of a generated site against `cp -r` of the same development folder, in one run.

Usage: bench/bench_build.py [--zvk out/default/zvk] [--folders 100] [--pages 20] [--runs 5] [--work DIR]

Each run builds a fresh copy of the generated site (a build adds stub files), so every build
does the same work; it then builds once more (a rebuild, as the watcher runs one, with every
output file and stub in place), edits one page and builds again. It also builds a second fresh
copy on one thread (--jobs 1) and compares both trees with diff -r. Prints the median wall time
of each, its ratio to cp -r, ms per page, how many files each rebuild rewrote (by last-write
times), the full build's ratio to the cp -r of its own run (median and range) and the build's
peak resident memory (from the child's rusage).
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

import benchsite


def timed(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(argv))
    return elapsed, usage.ru_maxrss / 1024.0  # MiB


def sync():
    subprocess.run(["sync"], check=False)


def mtimes(*roots):
    out = {}
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                out[path] = os.stat(path).st_mtime_ns
    return out


def rewritten(before, after):
    return sum(1 for path, t in after.items() if before.get(path) != t)


def main():
    ap = benchsite.siteparser("/tmp/zvk-bench-build")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    zvk, work = benchsite.freshwork(a)
    master = os.path.join(work, "master")
    settings, variables = benchsite.generate(a.gensite, master, a.folders, a.pages)
    npages = a.folders * a.pages

    # The projects are registered once: every run builds the same folders afresh.
    dev, dev1 = os.path.join(work, "dev"), os.path.join(work, "dev1")
    out, out1 = os.path.join(work, "out"), os.path.join(work, "out1")
    db = os.path.join(work, "bench.db")
    ids = [benchsite.register(zvk, db, source, target, settings, variables)
           for source, target in ((dev, out), (dev1, out1))]
    build = [zvk, "--db", db, "build", ids[0], "--jsversion", "202401011200"]

    cp_times, build_times, build_rss, rebuild_times, edit_times, one_times = [], [], [], [], [], []
    rewrites, edit_rewrites, same_trees = [], [], []
    for run in range(a.runs):
        for d in (dev, dev1, os.path.join(work, "cpout"), out, out1):
            shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(master, dev)
        shutil.copytree(master, dev1)

        # Each timed step starts with nothing left to write back from the one before.
        sync()
        t, _ = timed(["cp", "-r", dev, os.path.join(work, "cpout")])
        cp_times.append(t)

        sync()
        t, rss = timed(build)
        build_times.append(t)
        build_rss.append(rss)
        # The same site on one thread: the trees must not differ.
        sync()
        t, rss = timed([zvk, "--db", db, "build", ids[1], "--jsversion", "202401011200", "--jobs", "1"])
        one_times.append(t)
        build_rss.append(rss)
        same = all(subprocess.run(["diff", "-r", x, y], stdout=subprocess.DEVNULL).returncode == 0
                   for x, y in ((out, out1), (dev, dev1)))
        same_trees.append(same)
        # A rebuild, as the watcher runs it: every output file and stub exists already.
        before = mtimes(dev, out)
        sync()
        t, rss = timed(build)
        rebuild_times.append(t)
        build_rss.append(rss)
        after = mtimes(dev, out)
        rewrites.append(rewritten(before, after))
        # One page edited, then a rebuild.
        page = os.path.join(dev, sorted(os.listdir(dev))[0])
        page = os.path.join(page, sorted(n for n in os.listdir(page) if n.endswith(".html"))[0])
        with open(page, "a", encoding="utf-8") as f:
            f.write("<!-- edited -->\n")
        before = mtimes(dev, out)
        sync()
        t, rss = timed(build)
        edit_times.append(t)
        build_rss.append(rss)
        edit_rewrites.append(rewritten(before, mtimes(dev, out)) - 1)  # the edited page itself

    cp = statistics.median(cp_times) * 1000
    print("pages %d, runs %d, %d cores" % (npages, a.runs, os.cpu_count()))
    print("%-22s %10s %10s %8s %10s" % ("what", "median ms", "ms/page", "x cp -r", "rewritten"))
    print("%-22s %10.1f %10.4f %8.2f" % ("cp -r", cp, cp / npages, 1.0))
    rows = (("zvk build", build_times, None), ("zvk build --jobs 1", one_times, None),
            ("rebuild, unchanged", rebuild_times, rewrites), ("rebuild, one page", edit_times, edit_rewrites))
    for what, times, counts in rows:
        ms = statistics.median(times) * 1000
        print("%-22s %10.1f %10.4f %8.2f %10s" % (what, ms, ms / npages, ms / cp,
                                                   "" if counts is None else max(counts)))
    # Each build against the copy made just before it, in the same run: the machine's drift between
    # runs, which moves both, drops out.
    ratios = sorted(b / c for b, c in zip(build_times, cp_times))
    print("full build / cp -r of the same run: median %.2f, from %.2f to %.2f"
          % (statistics.median(ratios), ratios[0], ratios[-1]))
    print("one-thread and parallel trees identical (diff -r): %s" % ("yes" if all(same_trees) else "NO"))
    print("peak memory of the build: %.1f MiB (max over runs)" % max(build_rss))


if __name__ == "__main__":
    main()
