#!/usr/bin/env python3
"""Oversized search_content queries against the real lorvex binary.

Usage: lorvex_query_size_bench.py [--compare OTHER_BINARY] LORVEX_BINARY

Writes a vault whose notes hold every word of a 65,000-word vocabulary, each
in two notes, and all of 100 common words, then,
for each query shape, starts a fresh server, waits until its index answers,
sends one query of that shape and reports the round trip, the growth of the
server's peak resident memory (and its growth over the peak before the query,
that of the index build) and the start of the reply. The shapes: 13 groups of 5,000 distinct words, 4 groups of
16,000 distinct words, a quoted phrase of 40,000 words, a flat list of 16,384
distinct words (the largest flat query served) and a phrase of 16,384 words.
With --compare OTHER_BINARY both binaries run every shape, in turns, and the
other's figures are printed as ratios of this one's.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

VOCABULARY = 65_000
WORDS_PER_NOTE = 325
NOTES = 2 * VOCABULARY // WORDS_PER_NOTE  # every word in two notes
COMMON = 100


def word(i):
    return "w%d" % i


def common(i):
    return "c%d" % (i % COMMON)


def write_vault(folder):
    for n in range(NOTES):
        first = n * WORDS_PER_NOTE
        words = [word((first + k) % VOCABULARY) for k in range(WORDS_PER_NOTE)]
        with open(os.path.join(folder, "note%04d.md" % n), "w") as f:
            f.write(" ".join(words) + "\n" + " ".join(common(k) for k in range(COMMON)) + "\n")


def groups(count, size):
    return " ".join("(" + " ".join(word(g * size + k) for k in range(size)) + ")" for g in range(count))


SHAPES = [
    ("13 groups of 5,000 words", groups(13, 5000), {}),
    ("4 groups of 16,000 words", groups(4, 16000), {}),
    ("phrase of 40,000 words", " ".join(common(k) for k in range(40000)), {"whole_word": True}),
    ("16,384 words, flat", " ".join(word(k) for k in range(16384)), {}),
    ("phrase of 16,384 words", " ".join(common(k) for k in range(16384)), {"whole_word": True}),
]


def peak_rss(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def run_shape(binary, vault, query, options):
    """(seconds, peak, peak growth in bytes, reply head) of one query on a fresh server."""
    with tempfile.TemporaryDirectory() as tmpdir:
        env = dict(os.environ, TMPDIR=tmpdir)
        env.pop("MCP_DEBUG", None)
        proc = subprocess.Popen([binary, "--line-transport"], cwd=vault, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        next_id = [1]

        def call(q, **o):
            request = {"jsonrpc": "2.0", "id": next_id[0], "method": "tools/call",
                       "params": {"name": "search_content", "arguments": dict(query=q, **o)}}
            next_id[0] += 1
            proc.stdin.write((json.dumps(request) + "\n").encode())
            proc.stdin.flush()
            return proc.stdout.readline()

        # The index is searched once it answers a word of the vault.
        while b"note" not in call(word(7)):
            time.sleep(0.1)
        before = peak_rss(proc.pid)
        started = time.perf_counter()
        reply = call(query, **options)
        elapsed = time.perf_counter() - started
        after = peak_rss(proc.pid)
        proc.stdin.close()
        proc.wait()
        return elapsed, after, after - before, reply[:160].decode("utf-8", "replace").rstrip()


def main():
    args = sys.argv[1:]
    compare = None
    if len(args) == 3 and args[0] == "--compare":
        compare, args = os.path.abspath(args[1]), args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    binary = os.path.abspath(args[0])
    with tempfile.TemporaryDirectory() as vault:
        write_vault(vault)
        print("vault: %d notes of %d words over %d distinct words" % (NOTES, WORDS_PER_NOTE, VOCABULARY))
        for label, query, options in SHAPES:
            seconds, peak, grown, head = run_shape(binary, vault, query, options)
            print("%-26s %4d KB of text: %.3f s, peak %.1f MB (+%.1f MB over the index's)" %
                  (label, len(query) // 1000, seconds, peak / 1e6, grown / 1e6))
            print("    %s" % head)
            if compare:
                other_seconds, other_peak, other_grown, _ = run_shape(compare, vault, query, options)
                print("    %s: %.3f s (%.1fx), peak %.1f MB (%.2fx), +%.1f MB" %
                      (compare, other_seconds, other_seconds / max(seconds, 1e-9),
                       other_peak / 1e6, other_peak / max(peak, 1), other_grown / 1e6))

if __name__ == "__main__":
    main()
