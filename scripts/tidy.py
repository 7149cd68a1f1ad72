#!/usr/bin/env python3
"""Runs clang-tidy over every source of the compile database, in parallel, and skips a
translation unit whose preprocessed text (comments kept, so NOLINT edits count), compile
command, .clang-tidy files and clang-tidy version are unchanged since it was last found
clean. A cold run takes tens of minutes on two cores, because every check walks the whole
standard library in every unit; the cache makes the run after an edit cost only the units
the edit reaches.

Usage: tidy.py BUILD_DIR JOBS CLANG_TIDY [PATH_REGEX]
Exit status: 0 when every unit is clean, 1 otherwise."""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def preprocess_key(entry, salt):
    args = entry.get("arguments") or shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c":
            continue
        out.append(a)
    out += ["-E", "-C", "-o", "-"]
    res = subprocess.run(out, cwd=entry["directory"], capture_output=True)
    if res.returncode != 0:
        return None  # let clang-tidy report the error
    h = hashlib.sha256(salt)
    # The .clang-tidy files that apply to this unit: its folder's and every parent's.
    d = os.path.dirname(entry["file"])
    while True:
        config = os.path.join(d, ".clang-tidy")
        if os.path.exists(config):
            with open(config, "rb") as f:
                h.update(config.encode() + f.read())
        if d == os.path.dirname(d):
            break
        d = os.path.dirname(d)
    h.update("\0".join(args).encode())
    h.update(res.stdout)
    return h.hexdigest()


def main():
    build, jobs, tidy = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    pattern = re.compile(sys.argv[4] if len(sys.argv) > 4 else ".")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if pattern.search(e["file"])]
    # The product first, so that its findings come early.
    order = ["/src/", "/tools/", "/fuzz/", "/bench/", "/tests/"]
    entries.sort(key=lambda e: next((i for i, o in enumerate(order) if o in e["file"]),
                                    len(order)))
    version = subprocess.run([tidy, "--version"], capture_output=True, text=True).stdout
    salt = version.encode()
    cache = os.path.join(build, "tidy-clean")
    os.makedirs(cache, exist_ok=True)

    def check(entry):
        key = preprocess_key(entry, salt)
        stamp = os.path.join(cache, key) if key else None
        if stamp and os.path.exists(stamp):
            return entry["file"], True, "", True
        command = [tidy, "-p", build, "--quiet", entry["file"]]
        res = subprocess.run(command, capture_output=True, text=True)
        text = res.stdout + res.stderr
        clean = res.returncode == 0 and "warning:" not in text and "error:" not in text
        # Only when the unit did not change while it was being checked.
        if clean and stamp and preprocess_key(entry, salt) == key:
            open(stamp, "w").close()
        return entry["file"], clean, text, False

    failed = 0
    cached = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(check, e) for e in entries]
        # As they finish: one slow unit must not hold back the findings of the others.
        for done in concurrent.futures.as_completed(futures):
            name, clean, text, hit = done.result()
            cached += hit
            if not clean:
                failed += 1
                lines = [l for l in text.splitlines()
                         if not re.match(r"^(\d+ warnings? (generated|treated)|Suppressed \d+|"
                                         r"Use -header-filter)", l)]
                print("\n".join(lines), flush=True)
    print(f"clang-tidy: {len(entries)} units, {cached} unchanged since clean, "
          f"{failed} with findings", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
