#!/usr/bin/env python3
"""Pipelined read_file calls, and calls on very long paths, through the real
pelmora binary.

Usage: pelmora_bench.py PELMORA_BINARY [CALLS] [ROUNDS]

Builds a small vault in a scratch folder (a note of about 2 KB three folders deep, a
link to it, a note at the root), starts pelmora in it, sends CALLS read_file
requests at once (Content-Length framing, then line framing) while reading
the replies, and reports the time per call. The baseline, measured in the
same run, is the raw cost of the same work without the server: opening,
reading and closing the same file CALLS times through its path. Each figure
is the best of ROUNDS rounds; ratios are given against the baseline.

Then each tool is given paths of 100 KB and of 1 MB (folders that do not
exist, or ".." over and over): the time of one call at each size, and their
ratio, which stays near 10 for a server that judges a path in one pass.

Last, each tool on a note 1,500 folders deep (3,000 bytes of path, deeper
than the usual soft limit of 1,024 open files) against the same tool on the
note four components deep: the time of one call at each depth, and their
ratio.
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


class Server:
    """pelmora started in a vault (line framing), one call at a time."""

    def __init__(self, binary, vault):
        env = dict(os.environ)
        env.pop("MCP_DEBUG", None)
        self.proc = subprocess.Popen([binary, "--line-transport"], cwd=vault, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.call_raw({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                       "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                  "clientInfo": {"name": "bench", "version": "1"}}})

    def call_raw(self, message):
        self.proc.stdin.write(frame(message, True))
        self.proc.stdin.flush()
        return json.loads(read_reply(self.proc.stdout, True))

    def tool(self, name, arguments):
        reply = self.call_raw({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                               "params": {"name": name, "arguments": arguments}})
        return reply["result"]["content"][0]["text"]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


LONG_PATH_CASES = [
    # label, tool, argument key, repeated unit, expected reply
    ("read_file, missing folders", "read_file", "path", "a/",
     "Error: No such file or directory (os error 2)"),
    ("write_file, missing folders", "write_file", "path", "a/",
     "Error: File name too long (os error 36)"),
    ("create_directory, missing folders", "create_directory", "path", "a/",
     "Error: File name too long (os error 36)"),
    ("move_file, missing destination folders", "move_file", "destination", "a/",
     "Error: File name too long (os error 36)"),
    ("read_file, out of the vault", "read_file", "path", "../",
     "Error: Path is outside vault directory"),
    ("read_file, there and back", "read_file", "path", "a/../",
     "Error: Is a directory (os error 21)"),
]


def long_paths(binary, vault, rounds):
    """Seconds of one call per case, at 100 KB and at 1 MB of path."""
    server = Server(binary, vault)
    results = []
    for label, tool, key, unit, expected in LONG_PATH_CASES:
        times = []
        for size in (100_000, 1_000_000):
            arguments = {"source": "top.md", "content": "x", key: unit * (size // len(unit))}
            best = None
            for _ in range(rounds):
                started = time.perf_counter()
                text = server.tool(tool, arguments)
                elapsed = time.perf_counter() - started
                if text != expected:
                    sys.exit("%s on %d bytes answered %r, not %r" % (tool, size, text[:200], expected))
                best = elapsed if best is None else min(best, elapsed)
            times.append(best)
        results.append((label, times))
    server.close()
    return results


DEEP_FOLDERS = 1500

DEEP_TREE_CASES = [
    # label, tool, arguments with "@" for the folder of the note
    ("read_file", "read_file", {"path": "@/a.md"}),
    ("write_file over the note", "write_file", {"path": "@/a.md", "content": NOTE}),
    ("create_directory, existing", "create_directory", {"path": "@"}),
    ("list_files of its folder", "list_files", {"path": "@"}),
    ("search_files below its folder's parent", "search_files", {"pattern": "a.md", "path": "@/.."}),
]


def deep_tree(binary, vault, rounds):
    """Seconds of one call per case, on the shallow note and on the deep one."""
    shallow = "projects/2024/notes"
    deep = "/".join(["t"] * DEEP_FOLDERS)
    # One level at a time: os.makedirs and shutil.rmtree recurse once per level.
    for level in range(1, DEEP_FOLDERS + 1):
        os.mkdir(os.path.join(vault, *(["t"] * level)))
    with open(os.path.join(vault, deep, "a.md"), "w") as f:
        f.write(NOTE)
    server = Server(binary, vault)
    results = []
    for label, tool, arguments in DEEP_TREE_CASES:
        times = []
        for folder in (shallow, deep):
            given = {key: value.replace("@", folder) for key, value in arguments.items()}
            best = None
            for _ in range(rounds):
                started = time.perf_counter()
                text = server.tool(tool, given)
                elapsed = time.perf_counter() - started
                if text.startswith("Error"):
                    sys.exit("%s %d folders deep answered %r" % (tool, folder.count("/") + 1, text[:200]))
                best = elapsed if best is None else min(best, elapsed)
            times.append(best)
        results.append((label, times))
    server.close()
    os.remove(os.path.join(vault, deep, "a.md"))
    for level in range(DEEP_FOLDERS, 0, -1):
        os.rmdir(os.path.join(vault, *(["t"] * level)))
    return results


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
        print("pelmora tools on long paths, one call, best of %d rounds" % rounds)
        for label, (small, large) in long_paths(binary, vault, rounds):
            print("%-44s %8.2f ms at 100 KB %8.2f ms at 1 MB (%.1fx)"
                  % (label, small * 1e3, large * 1e3, large / small))
        print("pelmora tools on a note %d folders deep, one call, best of %d rounds" % (DEEP_FOLDERS, rounds))
        for label, (shallow, deep) in deep_tree(binary, vault, rounds):
            print("%-44s %8.3f ms at 4 components %8.3f ms deep (%.1fx)"
                  % (label, shallow * 1e3, deep * 1e3, deep / shallow))


if __name__ == "__main__":
    main()
