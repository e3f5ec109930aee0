#!/usr/bin/env python3
"""Start-up and search_content round trips of the real lorvex binary.

Usage: lorvex_bench.py [--max-results N] [--compare OTHER_BINARY] LORVEX_BINARY NOTES_FOLDER [REQUESTS]

Measures, in one run: the time to read every byte of the folder's markdown
notes once (the baseline); the time from start to the first search_content
answered from the full index; the median and 99th percentile round trip of
search_content for a rare word, a medium word (top-10 and top-50), a common
word, two-word AND and OR, a phrase and a fuzzy term; and the peak resident
memory of the server. Figures are printed beside the baseline as ratios.

--max-results N sends max_results N with every case that does not set its own
(without it the tool's default, 50, applies). --compare OTHER_BINARY starts
a second server on the same folder, checks that it answers every case with
the same bytes (notes of equal score may come in another order, as each start
builds other segments) and times both servers in turns, request by request
(make_vault.py writes a large folder to run this on).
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

    def call_raw(self, query, **options):
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                   "params": {"name": "search_content", "arguments": dict(query=query, **options)}}
        self.next_id += 1
        self.proc.stdin.write((json.dumps(request) + "\n").encode())
        self.proc.stdin.flush()
        return self.proc.stdout.readline()

    def call(self, query, **options):
        return json.loads(self.call_raw(query, **options))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def result_items(reply):
    """The reply's envelope and the raw bytes of its result items, sorted."""
    opening = b'"text":"[\\n  {\\n'
    begin, end = reply.find(opening), reply.rfind(b'\\n]","type"')
    if begin < 0 or end < begin:
        return reply, []
    envelope = reply[:begin] + reply[end:]
    return envelope, sorted(reply[begin + len(opening):end].split(b",\\n  {\\n"))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    args = sys.argv[1:]
    max_results = compare = None
    while args and args[0].startswith("--") and len(args) > 1:
        option, value = args[0], args[1]
        if option == "--max-results":
            max_results = int(value)
        elif option == "--compare":
            compare = os.path.abspath(value)
        else:
            sys.exit(__doc__)
        args = args[2:]
    if len(args) < 2:
        sys.exit(__doc__)
    binary, folder = os.path.abspath(args[0]), args[1]
    requests = int(args[2]) if len(args) > 2 else 300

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

        cases = [("rare word", rare, {}),
                 ("medium top-10", medium, {"max_results": 10}),
                 ("medium top-50", medium, {"max_results": 50}),
                 ("common word", common, {}),
                 ("two words AND", "%s AND %s" % (common, second), {}),
                 ("two words OR", "%s OR %s" % (medium, rare), {}),
                 ("phrase", "%s %s" % (common, second), {"whole_word": True}),
                 ("fuzzy term", medium[:-1] + "x~1", {})]
        if max_results is not None:
            for _label, _query, options in cases:
                options.setdefault("max_results", max_results)
        if compare:
            # Every matching note is asked for, so that equal scores at the cut
            # cannot pick different notes; notes of equal score may still come
            # in another order, as the index's segments differ from start to start.
            other = Lorvex(compare, folder, tmpdir)
            for label, query, options in cases + [("medium case-sensitive", medium, {"case_sensitive": True}),
                                                  ("medium whole word", medium, {"whole_word": True})]:
                options = dict(options, max_results=10 ** 6)
                other.next_id = server.next_id  # the same "id" in both replies
                ours, theirs = server.call_raw(query, **options), other.call_raw(query, **options)
                if ours == theirs:
                    verdict = "same bytes"
                elif result_items(ours) == result_items(theirs):
                    verdict = "same bytes item by item, notes of equal score in another order"
                else:
                    verdict = "DIFFERENT"
                print("%-22s %s (%d bytes)" % (label, verdict, len(ours)))
            # Both servers timed in turns, request by request, so that both see
            # the same machine; the reply is read but not parsed.
            for label, query, options in cases:
                ours, theirs = [], []
                for _ in range(requests):
                    for server_, times in ((server, ours), (other, theirs)):
                        t0 = time.perf_counter()
                        server_.call_raw(query, **options)
                        times.append(time.perf_counter() - t0)
                print("%-14s median %.3f ms against %.3f ms for %s (%.2fx)" %
                      (label, statistics.median(ours) * 1e3, statistics.median(theirs) * 1e3,
                       os.path.basename(compare), statistics.median(theirs) / statistics.median(ours)))
            other.close()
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
