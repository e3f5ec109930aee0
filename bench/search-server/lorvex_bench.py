#!/usr/bin/env python3
"""Start-up and search_content round trips of the real lorvex binary.

Usage: lorvex_bench.py LORVEX_BINARY NOTES_FOLDER [REQUESTS]

Measures, in one run: the time to read every byte of the folder's markdown
notes once (the baseline); the time from start to the first search_content
answered from the full index; the median and 99th percentile round trip of
search_content for a rare word, a common word, two-word AND and OR, a phrase
and a fuzzy term; and the peak resident memory of the server. Figures are
printed beside the baseline as ratios.
"""

import collections
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def read_notes(folder):
    texts = []
    for root, _dirs, files in os.walk(folder, followlinks=True):
        for name in files:
            if name.endswith(".md") and name != ".md":
                try:
                    with open(os.path.join(root, name), "rb") as f:
                        texts.append(f.read())
                except OSError:
                    pass
    return texts


def pick_words(texts):
    counts = collections.Counter()
    for raw in texts[:5000]:
        counts.update(w.lower() for w in re.findall(r"[A-Za-z]{4,}", raw.decode("utf-8", "replace")))
    ranked = [w for w, _ in counts.most_common()]
    if len(ranked) < 4:
        return "note", "note", "the", "and"
    common, second = ranked[0], ranked[1]
    medium = ranked[len(ranked) // 20]
    rare = next((w for w, c in reversed(counts.most_common()) if c >= 2), ranked[-1])
    return rare, medium, common, second


class Lorvex:
    def __init__(self, binary, folder, tmpdir):
        env = dict(os.environ, TMPDIR=tmpdir)
        env.pop("MCP_DEBUG", None)
        self.proc = subprocess.Popen([binary, "--line-transport"], cwd=folder, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1

    def call(self, query, **options):
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                   "params": {"name": "search_content", "arguments": dict(query=query, **options)}}
        self.next_id += 1
        self.proc.stdin.write((json.dumps(request) + "\n").encode())
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    binary, folder = sys.argv[1], sys.argv[2]
    requests = int(sys.argv[3]) if len(sys.argv) > 3 else 300

    started = time.perf_counter()
    texts = read_notes(folder)
    read_all = time.perf_counter() - started
    size = sum(len(t) for t in texts)
    rare, medium, common, second = pick_words(texts)

    with tempfile.TemporaryDirectory() as tmpdir:
        started = time.perf_counter()
        server = Lorvex(binary, folder, tmpdir)
        first = server.call(common)
        ready = time.perf_counter() - started
        if "result" not in first:
            sys.exit("search_content failed: %s" % json.dumps(first))

        cases = [("rare word", rare, {}), ("medium word", medium, {}), ("common word", common, {}),
                 ("two words AND", "%s AND %s" % (common, second), {}),
                 ("two words OR", "%s OR %s" % (medium, rare), {}),
                 ("phrase", "%s %s" % (common, second), {"whole_word": True}),
                 ("fuzzy term", medium[:-1] + "x~1", {})]
        print("notes: %d files, %d bytes" % (len(texts), size))
        print("read every note once: %.3f s (baseline)" % read_all)
        print("start to first full answer: %.3f s (%.1fx the baseline)" % (ready, ready / max(read_all, 1e-9)))
        for label, query, options in cases:
            times = []
            for _ in range(requests):
                t0 = time.perf_counter()
                server.call(query, **options)
                times.append(time.perf_counter() - t0)
            print("%-14s %-28r median %.3f ms, p99 %.3f ms" %
                  (label, query, statistics.median(times) * 1e3, percentile(times, 99) * 1e3))
        server.close()
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    print("peak memory: %.1f MB (%.2fx the notes' size)" % (peak / 1e6, peak / max(size, 1)))


if __name__ == "__main__":
    main()
