#!/usr/bin/env python3
"""Time from saving a page's source to the reload event of `zvk serve`, on a generated site.

Usage: bench/bench_serve.py [--zvk out/default/zvk] [--folders 100] [--pages 20] [--saves 20]
                            [--interval 100] [--work DIR] [--idle 10] [--fragment-saves 3]
                            [--record-bench out/default/bench/record_bench]

A fresh copy of the generated site is made a project. `zvk build` is timed twice first (a first
build, then a rebuild with every output file in place, which is what the watcher runs). Then
`zvk serve` starts with the given watch interval, this script reads its build events as an open
page would, and saves one page after another: each save writes new text to a new file renamed
into place. The figure is the time from the save to the arrival of the "reload" event. The same
number of saves then write the page in place. Saves are spread over the watch interval by a
random pause, so the waits for the next tick are sampled evenly rather than always the same.
Then the fragment every page includes is saved a few times (against a full `zvk build` after
such a change), the idle server's processor time is read over --idle seconds, and record_bench
reports the memory the record of a build takes per page.
"""
import http.client
import json
import os
import random
import statistics
import subprocess
import sys
import threading
import time

import benchsite

EVENTS_PATH = "/__zvk/events"


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


class EventStream:
    """Reads server-sent events on a thread and keeps (arrival time, message) pairs."""

    def __init__(self, port):
        self.cond = threading.Condition()
        self.messages = []
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        self.conn.request("GET", EVENTS_PATH)
        self.response = self.conn.getresponse()
        if self.response.status != 200:
            sys.exit("event stream answered %d" % self.response.status)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            line = self.response.fp.readline()
            if not line:
                return
            arrived = time.perf_counter()
            line = line.decode("utf-8").rstrip("\r\n")
            if line.startswith("data: "):
                with self.cond:
                    self.messages.append((arrived, json.loads(line[6:])))
                    self.cond.notify_all()

    def next(self, timeout=120):
        with self.cond:
            if not self.cond.wait_for(lambda: self.messages, timeout):
                sys.exit("no build event within %d s" % timeout)
            return self.messages.pop(0)


def cpuseconds(pid):
    """User and system time the process has used so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def save(path, text):
    """Saved the way editors save: a whole new file renamed over the old one, so the watcher never
    sees the file half written. Returns the moment of the rename."""
    temp = os.path.join(os.path.dirname(path), ".bench-save.tmp")
    with open(temp, "w", encoding="utf-8") as f:
        f.write(text)
    saved = time.perf_counter()
    os.replace(temp, path)
    return saved


def saveinplace(path, text):
    """Saved the way some editors save: the file itself truncated and written again. Returns the
    moment of the close."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return time.perf_counter()


def main():
    ap = benchsite.siteparser("/tmp/zvk-bench-serve")
    ap.add_argument("--saves", type=int, default=20)
    ap.add_argument("--interval", type=int, default=100, help="watch interval of zvk serve, ms")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--idle", type=float, default=10, help="seconds the idle server is watched")
    ap.add_argument("--fragment-saves", type=int, default=3)
    ap.add_argument("--record-bench", default=os.path.join("out", "default", "bench", "record_bench"),
                    help="the record_bench driver (memory of the record per page); skipped when missing")
    a = ap.parse_args()
    zvk, work = benchsite.freshwork(a)
    dev = os.path.join(work, "dev")
    settings, variables = benchsite.generate(a.gensite, dev, a.folders, a.pages)
    pages = sorted(os.path.join(folder, name)
                   for folder in os.listdir(dev) if folder != "pub" and os.path.isdir(os.path.join(dev, folder))
                   for name in os.listdir(os.path.join(dev, folder)) if name.endswith(".html"))

    db = os.path.join(work, "bench.db")
    pid = benchsite.register(zvk, db, dev, os.path.join(work, "out"), settings, variables)
    build_ms = timed([zvk, "--db", db, "build", pid]) * 1000
    rebuild_ms = timed([zvk, "--db", db, "build", pid]) * 1000
    # A full build after a change to the fragment every page includes: every page is written.
    fragment = os.path.join(dev, "pub", "head.html")
    with open(fragment, encoding="utf-8") as f:
        fragmenttext = f.read()
    with open(fragment, "w", encoding="utf-8") as f:
        f.write(fragmenttext + "\n<!-- full -->\n")
    fragment_build_ms = timed([zvk, "--db", db, "build", pid]) * 1000

    serve = subprocess.Popen([zvk, "--db", db, "serve", pid, "--port", "0", "--interval", str(a.interval)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = None
        for line in serve.stdout:
            if line.startswith("serving ") and " at http://" in line:
                port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))
            if line.startswith("watching "):
                break
        if port is None:
            sys.exit("zvk serve printed no address")
        threading.Thread(target=lambda: [None for _ in serve.stdout], daemon=True).start()

        events = EventStream(port)
        _, hello = events.next()
        if hello.get("type") != "hello":
            sys.exit("first event is not hello: %r" % hello)

        rng = random.Random(a.seed)
        latencies, inplace = [], []
        for saver, into in ((save, latencies), (saveinplace, inplace)):
            for i in range(a.saves):
                time.sleep(rng.uniform(0, a.interval / 1000.0))
                page = os.path.join(dev, pages[rng.randrange(len(pages))])
                with open(page, encoding="utf-8") as f:
                    text = f.read()
                saved = saver(page, text + "\n<!-- save %d -->\n" % i)
                arrived, message = events.next()
                if message.get("type") != "reload":
                    sys.exit("save %d: expected a reload, got %r" % (i, message))
                into.append((arrived - saved) * 1000)

        fragment_latencies = []
        for i in range(a.fragment_saves):
            time.sleep(0.5)
            saved = save(fragment, fragmenttext + "\n<!-- fragment save %d -->\n" % i)
            arrived, message = events.next()
            if message.get("type") != "reload":
                sys.exit("fragment save %d: expected a reload, got %r" % (i, message))
            fragment_latencies.append((arrived - saved) * 1000)

        # Idle: nothing changes; the server should do no work at all.
        time.sleep(1)
        before, start = cpuseconds(serve.pid), time.perf_counter()
        time.sleep(a.idle)
        idle_cpu = (cpuseconds(serve.pid) - before) / (time.perf_counter() - start) * 100
    finally:
        serve.terminate()
        serve.wait(timeout=60)

    print("pages %d, saves %d, watch interval %d ms" % (a.folders * a.pages, a.saves, a.interval))
    print("save to reload event: median %.1f ms, min %.1f ms, max %.1f ms"
          % (statistics.median(latencies), min(latencies), max(latencies)))
    print("saved in place instead: median %.1f ms, min %.1f ms, max %.1f ms"
          % (statistics.median(inplace), min(inplace), max(inplace)))
    median = statistics.median(latencies)
    print("zvk build: first build %.1f ms, unchanged rebuild %.1f ms; save to reload is %.2f of it"
          % (build_ms, rebuild_ms, median / rebuild_ms))
    print("fragment every page includes: save to reload median %.1f ms; zvk build after such a change %.1f ms"
          % (statistics.median(fragment_latencies), fragment_build_ms))
    print("idle zvk serve over %.0f s: %.2f%% of one core" % (a.idle, idle_cpu))
    if os.path.exists(a.record_bench):
        out = os.path.join(work, "record-out")
        result = subprocess.run([a.record_bench, dev, out, "3"], check=True, capture_output=True, text=True)
        sys.stdout.write(result.stdout)


if __name__ == "__main__":
    main()
