#!/usr/bin/env python3
"""Full build of a generated site against `cp -r` of the same development folder, in one run.

Usage: bench/bench_build.py [--zvk out/default/zvk] [--folders 100] [--pages 20] [--runs 5] [--work DIR]

Each run builds a fresh copy of the generated site (a build adds stub files), so every build
does the same work; it then builds once more (a rebuild, as the watcher runs one, with every
output file and stub in place). Prints the median wall time of each, the ratio, ms per page and the build's
peak resident memory (from the child's rusage).
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
shared = os.path.join(here, "..", "..", "shared", "bench", "gensite.py")


def timed(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(argv))
    return elapsed, usage.ru_maxrss / 1024.0  # MiB


def readpairs(path):
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" in line:
                pairs.append(tuple(line.split("=", 1)))
    return pairs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zvk", default=os.path.join(here, "..", "out", "default", "zvk"))
    ap.add_argument("--gensite", default=shared)
    ap.add_argument("--folders", type=int, default=100)
    ap.add_argument("--pages", type=int, default=20)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default="/tmp/zvk-bench-build")
    a = ap.parse_args()

    zvk = os.path.abspath(a.zvk)
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    master = os.path.join(work, "master")
    subprocess.run([sys.executable, a.gensite, "--out", master, "--folders", str(a.folders),
                    "--pages-per-folder", str(a.pages), "--page-kb", "4", "--force"],
                   check=True, stdout=subprocess.DEVNULL)
    npages = a.folders * a.pages
    settings = dict(readpairs(os.path.join(master, "settings.txt")))
    variables = readpairs(os.path.join(master, "variables.txt"))

    cp_times, build_times, build_rss, rebuild_times = [], [], [], []
    for run in range(a.runs):
        dev = os.path.join(work, "dev")
        for d in (dev, os.path.join(work, "cpout"), os.path.join(work, "out")):
            shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(master, dev)
        subprocess.run(["sync"], check=False)

        t, _ = timed(["cp", "-r", dev, os.path.join(work, "cpout")])
        cp_times.append(t)

        db = os.path.join(work, "bench.db")
        if os.path.exists(db):
            os.remove(db)
        add = [zvk, "--db", db, "add", "title=bench", "source=" + dev + "/",
               "topath=" + os.path.join(work, "out") + "/",
               "osspath=" + settings["osspath"], "adminpath=" + settings["adminpath"],
               "website=" + settings["website"], "imagepath=" + settings["imagepath"],
               "variable=" + "\n".join(n for n, _ in variables),
               "variablecont=" + "\n".join(v for _, v in variables)]
        pid = subprocess.run(add, check=True, capture_output=True, text=True).stdout.strip()
        t, rss = timed([zvk, "--db", db, "build", pid, "--jsversion", "202401011200"])
        build_times.append(t)
        build_rss.append(rss)
        # A rebuild, as the watcher runs it: every output file and stub exists already.
        t, rss = timed([zvk, "--db", db, "build", pid, "--jsversion", "202401011200"])
        rebuild_times.append(t)
        build_rss.append(rss)

    cp = statistics.median(cp_times) * 1000
    build = statistics.median(build_times) * 1000
    print("pages %d, runs %d" % (npages, a.runs))
    print("%-10s %10s %10s" % ("what", "median ms", "ms/page"))
    print("%-10s %10.1f %10.4f" % ("cp -r", cp, cp / npages))
    rebuild = statistics.median(rebuild_times) * 1000
    print("%-10s %10.1f %10.4f" % ("zvk build", build, build / npages))
    print("%-10s %10.1f %10.4f" % ("rebuild", rebuild, rebuild / npages))
    print("ratio build/cp: %.2f" % (build / cp))
    print("peak memory of the build: %.1f MiB (max over runs)" % max(build_rss))


if __name__ == "__main__":
    main()
