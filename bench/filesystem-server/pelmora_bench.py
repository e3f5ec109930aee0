#!/usr/bin/env python3
"""Pipelined read_file calls through the real pelmora binary.

Usage: pelmora_bench.py PELMORA_BINARY [CALLS] [ROUNDS]

Builds a small vault in a scratch folder (a note of about 2 KB three folders deep, a
link to it, a note at the root), starts pelmora in it, sends CALLS read_file
requests at once (Content-Length framing, then line framing) while reading
the replies, and reports the time per call. The baseline, measured in the
same run, is the raw cost of the same work without the server: opening,
reading and closing the same file CALLS times through its path. Each figure
is the best of ROUNDS rounds; ratios are given against the baseline.
"""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time

NOTE = ("# A note\n\n" + "Some text of a note, with [[links]] and #tags. " * 45)[:2048]


def make_vault(root):
    deep = os.path.join(root, "projects", "2024", "notes")
    os.makedirs(deep)
    with open(os.path.join(deep, "a.md"), "w") as f:
        f.write(NOTE)
    with open(os.path.join(root, "top.md"), "w") as f:
        f.write(NOTE)
    os.symlink("projects/2024/notes/a.md", os.path.join(root, "link.md"))


def frame(message, line_mode):
    body = json.dumps(message, separators=(",", ":")).encode()
    if line_mode:
        return body + b"\n"
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def read_reply(stream, line_mode):
    if line_mode:
        return stream.readline()
    header = stream.readline()
    if not header:
        return b""
    length = int(header.split(b":")[1])
    stream.readline()
    return stream.read(length)


def pipelined(binary, vault, path, calls, line_mode):
    """Seconds per read_file call, all CALLS requests in flight at once."""
    args = [binary] + (["--line-transport"] if line_mode else [])
    env = dict(os.environ)
    env.pop("MCP_DEBUG", None)
    proc = subprocess.Popen(args, cwd=vault, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    init = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
            "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                       "clientInfo": {"name": "bench", "version": "1"}}}
    proc.stdin.write(frame(init, line_mode))
    proc.stdin.flush()
    read_reply(proc.stdout, line_mode)
    requests = b"".join(
        frame({"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
               "params": {"name": "read_file", "arguments": {"path": path}}}, line_mode)
        for i in range(calls))

    def send():
        proc.stdin.write(requests)
        proc.stdin.flush()

    started = time.perf_counter()
    writer = threading.Thread(target=send)
    writer.start()
    last = b""
    for _ in range(calls):
        last = read_reply(proc.stdout, line_mode)
    elapsed = time.perf_counter() - started
    writer.join()
    proc.stdin.close()
    proc.wait()
    reply = json.loads(last)
    if reply.get("result", {}).get("content", [{}])[0].get("text") != NOTE:
        sys.exit("read_file of %s did not return the note: %s" % (path, last[:300]))
    return elapsed / calls


def raw_reads(vault, path, calls):
    """Seconds per open, read and close of the same file through its path."""
    full = os.path.join(vault, path)
    started = time.perf_counter()
    for _ in range(calls):
        fd = os.open(full, os.O_RDONLY)
        while os.read(fd, 65536):
            pass
        os.close(fd)
    return (time.perf_counter() - started) / calls


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory() as scratch:
        vault = os.path.realpath(scratch)
        make_vault(vault)
        deep = "projects/2024/notes/a.md"
        baseline = min(raw_reads(vault, deep, calls) for _ in range(rounds))
        print("pelmora read_file, %d pipelined calls of a %d-byte note, best of %d rounds"
              % (calls, len(NOTE), rounds))
        print("%-44s %8.2f us (baseline)" % ("open+read+close of the note by path", baseline * 1e6))
        cases = [("content-length, 4 components", deep, False),
                 ("content-length, root note", "top.md", False),
                 ("content-length, link to the deep note", "link.md", False),
                 ("line, 4 components", deep, True)]
        for label, path, line_mode in cases:
            best = min(pipelined(binary, vault, path, calls, line_mode) for _ in range(rounds))
            print("%-44s %8.2f us per call (%.1fx the baseline)" % (label, best * 1e6, best / baseline))


if __name__ == "__main__":
    main()
