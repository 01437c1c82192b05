"""The generated benchmark site, shared by the benchmark scripts: where the generator lives, making a
site, and registering it as a project with `zvk add`."""
import argparse
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))


def findgensite():
    # The shared folder sits beside the checkout, one or more levels up (worktrees nest deeper).
    d = os.path.dirname(here)
    while True:
        candidate = os.path.join(d, "shared", "bench", "gensite.py")
        if os.path.exists(candidate) or os.path.dirname(d) == d:
            return candidate
        d = os.path.dirname(d)


def siteparser(work):
    """The arguments every script over the generated site takes: the zvk to run, the generator, the
    site's size and the work folder (work is its default). Scripts add their own."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--zvk", default=os.path.join(here, "..", "out", "default", "zvk"))
    ap.add_argument("--gensite", default=findgensite())
    ap.add_argument("--folders", type=int, default=100)
    ap.add_argument("--pages", type=int, default=20)
    ap.add_argument("--work", default=work)
    return ap


def freshwork(a):
    """The absolute zvk and work folder of parsed arguments, the work folder emptied."""
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return os.path.abspath(a.zvk), work


def readpairs(path):
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" in line:
                pairs.append(tuple(line.split("=", 1)))
    return pairs


def generate(gensite, out, folders, pages):
    """Makes the site in out; returns its settings (a dict) and its variables (name, value pairs)."""
    subprocess.run([sys.executable, gensite, "--out", out, "--folders", str(folders),
                    "--pages-per-folder", str(pages), "--page-kb", "4", "--force"],
                   check=True, stdout=subprocess.DEVNULL)
    return dict(readpairs(os.path.join(out, "settings.txt"))), readpairs(os.path.join(out, "variables.txt"))


def register(zvk, db, source, target, settings, variables):
    """Adds the site as a project building source into target; returns the project's id."""
    add = [zvk, "--db", db, "add", "title=bench", "source=" + source + "/", "topath=" + target + "/",
           "osspath=" + settings["osspath"], "adminpath=" + settings["adminpath"],
           "website=" + settings["website"], "imagepath=" + settings["imagepath"],
           "variable=" + "\n".join(n for n, _ in variables),
           "variablecont=" + "\n".join(v for _, v in variables)]
    return subprocess.run(add, check=True, capture_output=True, text=True).stdout.strip()
