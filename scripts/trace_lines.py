#!/usr/bin/env python3
"""Splits the lines of each traced window by where they live and sets them beside the floors'.

usage: trace_lines.py DIR
DIR holds window1 (the tick) and window2 (the draw) from trace_filter, and from the driver
`regions` (named address ranges and the process's maps) and floor files (floor-<name>, one line
address a line in hex)."""
import bisect
import os
import sys


def load_regions(path, exe):
    named, maps = [], []
    for line in open(path):
        parts = line.split()
        if parts[0] == "map":
            lo, hi = (int(x, 16) for x in parts[1].split("-"))
            perms = parts[2]
            name = parts[6] if len(parts) > 6 else ""
            if name == "[stack]":
                kind = "stack"
            elif exe in name:
                kind = "code" if "x" in perms else "globals"
            elif name.startswith("/"):
                kind = "libraries"
            else:
                kind = "other heap"
            maps.append((lo, hi, kind))
        else:
            named.append((int(parts[1], 16), int(parts[2], 16), parts[0]))
    # Smaller ranges first, so that a region inside another is named by the inner one.
    named.sort(key=lambda r: r[1] - r[0])
    return named, maps


def classify(line, named, maps):
    for lo, hi, name in named:
        if lo <= line + 63 and line < hi:
            return name
    for lo, hi, kind in maps:
        if lo <= line < hi:
            return kind
    return "other heap"


def read_window(path):
    lines = {}
    for row in open(path):
        a, f = row.split()
        lines[int(a, 16)] = int(f)
    return lines


def read_floor(path):
    return {int(x, 16) for x in open(path) if x.strip()}


def main():
    d = sys.argv[1]
    named, maps = load_regions(os.path.join(d, "regions"), "bench_trace_lines")
    for n, what in ((1, "tick"), (2, "draw")):
        path = os.path.join(d, "window%d" % n)
        if not os.path.exists(path):
            continue
        lines = read_window(path)
        data = {a: f for a, f in lines.items() if f & 3}
        floors = {}
        for f in sorted(os.listdir(d)):
            if f.startswith("floor-%s-" % what):
                floors[f[len("floor-%s-" % what):]] = read_floor(os.path.join(d, f))
        cache = {}

        def where(a):
            if a not in cache:
                cache[a] = classify(a, named, maps)
            return cache[a]

        rows = {}
        for a, f in data.items():
            r = rows.setdefault(where(a), [0, 0, {k: 0 for k in floors}])
            r[0 if f & 2 == 0 else 1] += 1
            for k, s in floors.items():
                if a in s:
                    r[2][k] += 1
        extra = {k: {} for k in floors}
        for k, s in floors.items():
            for a in s:
                if a not in data:
                    w = where(a)
                    extra[k][w] = extra[k].get(w, 0) + 1
        code = sum(1 for f in lines.values() if f & 4)
        print("%s: %d data lines (%d read only, %d written), %d code lines" % (
            what, len(data), sum(1 for f in data.values() if f & 2 == 0),
            sum(1 for f in data.values() if f & 2), code))
        head = "%-16s %8s %8s %8s" % ("where", "read", "written", "total")
        for k in floors:
            head += " %14s" % (k + " (in/out)")
        print(head)
        for w in sorted(rows, key=lambda w: -(rows[w][0] + rows[w][1])):
            r = rows[w]
            s = "%-16s %8d %8d %8d" % (w, r[0], r[1], r[0] + r[1])
            for k in floors:
                s += " %14s" % ("%d/%d" % (r[2][k], extra[k].get(w, 0)))
            print(s)
        for w in sorted({w for k in floors for w in extra[k]} - set(rows)):
            s = "%-16s %8d %8d %8d" % (w, 0, 0, 0)
            for k in floors:
                s += " %14s" % ("0/%d" % extra[k].get(w, 0))
            print(s)
        s = "%-16s %8s %8s %8d" % ("all", "", "", len(data))
        for k, fl in floors.items():
            s += " %14s" % ("%d/%d" % (len(fl & data.keys()), len(fl - data.keys())))
        print(s)
        for k, fl in floors.items():
            print("  %s: %d lines, %.1f%% of the trace's; %d of them traced" % (
                k, len(fl), 100.0 * len(fl) / max(1, len(data)), len(fl & data.keys())))
        print()


main()
