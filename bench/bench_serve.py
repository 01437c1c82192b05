#!/usr/bin/env python3
"""Time from saving a page's source to the reload event of `zvk serve`, on a generated site.

Usage: bench/bench_serve.py [--zvk out/default/zvk] [--folders 100] [--pages 20] [--saves 20]
                            [--interval 100] [--work DIR]

A fresh copy of the generated site is made a project. `zvk build` is timed twice first (a first
build, then a rebuild with every output file in place, which is what the watcher runs). Then
`zvk serve` starts with the given watch interval, this script reads its build events as an open
page would, and saves one page after another: each save writes new text and gives the file a
modification time of its own (the watcher compares times to the second, so a save made within
the same second as the last would otherwise go unseen), and is renamed into place at once. The figure is the time from the save to
the arrival of the "reload" event. Saves are spread over the watch interval by a random pause,
so the waits for the next tick are sampled evenly rather than always the same.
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


def main():
    ap = benchsite.siteparser("/tmp/zvk-bench-serve")
    ap.add_argument("--saves", type=int, default=20)
    ap.add_argument("--interval", type=int, default=100, help="watch interval of zvk serve, ms")
    ap.add_argument("--seed", type=int, default=1)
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
        savetime = int(time.time()) + 10
        latencies = []
        for i in range(a.saves):
            time.sleep(rng.uniform(0, a.interval / 1000.0))
            page = os.path.join(dev, pages[rng.randrange(len(pages))])
            with open(page, encoding="utf-8") as f:
                text = f.read()
            text += "\n<!-- save %d -->\n" % i
            savetime += 5
            # Saved the way editors save: a whole new file with its time set, renamed over the old
            # one, so the watcher never sees the text and the time of the save apart.
            temp = os.path.join(os.path.dirname(page), ".bench-save.tmp")
            with open(temp, "w", encoding="utf-8") as f:
                f.write(text)
            os.utime(temp, (savetime, savetime))
            saved = time.perf_counter()
            os.replace(temp, page)
            arrived, message = events.next()
            if message.get("type") != "reload":
                sys.exit("save %d: expected a reload, got %r" % (i, message))
            latencies.append((arrived - saved) * 1000)
    finally:
        serve.terminate()
        serve.wait(timeout=60)

    print("pages %d, saves %d, watch interval %d ms" % (a.folders * a.pages, a.saves, a.interval))
    print("save to reload event: median %.1f ms, min %.1f ms, max %.1f ms"
          % (statistics.median(latencies), min(latencies), max(latencies)))
    print("zvk build: first build %.1f ms, rebuild %.1f ms" % (build_ms, rebuild_ms))


if __name__ == "__main__":
    main()
