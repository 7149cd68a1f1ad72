#!/usr/bin/env python3
"""Writes cmake/link_order.txt: the functions and data the quick paths of torvane touch, for the
linker to place side by side.

A run that starts a plugin touches only a few hundred of the binary's functions, but the default
layout scatters them over its 6 MB of code, and every first touch of another stretch costs a page
fault; the same holds for its data. Placed together they fill a few stretches. The functions come
from valgrind's callgrind, the data from its lackey, over the paths where start-up time is most of
the run: a plugin command (first and later runs), an alias of it, the version line and the
welcome screen.

usage: scripts/link_order.py [BUILD_DIR]   (default build/release; needs valgrind)
Run it after larger changes and commit the result; names it no longer finds are ignored.
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "cmake", "link_order.txt")

# glibc picks one of several versions of its string functions by the CPU; valgrind's CPU is not
# this machine's, so every version of a function it saw is listed.
VARIANT = re.compile(r"^(__\w+?)_(sse2|sse4|ssse3|avx|evex|erms|unaligned|aligned|rtm)")

# Valgrind hides the vDSO, so it never sees static glibc look up the vDSO's clock functions at
# every start.
VDSO_SETUP = ["_dl_new_object", "_dl_add_to_namespace_list", "_dl_setup_hash",
              "_dl_lookup_symbol_x", "do_lookup_x", "check_match", "_dl_name_match_p", "strcmp"]


def signing_key(build):
    cache = open(os.path.join(build, "CMakeCache.txt")).read()
    m = re.search(r"^TORVANE_SIGNING_KEY_FILE:FILEPATH=(.*)$", cache, re.M)
    if not m or not os.path.isfile(m.group(1)):
        sys.exit("link_order: no signing key for " + build)
    return m.group(1)


def callgrind(binary, args, env, work, tag):
    out = os.path.join(work, "callgrind." + tag)
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out,
                    binary] + args, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    names = set()
    for line in open(out):
        m = re.match(r"^c?fn=\(\d+\) (\S+)$", line.strip())
        if m and not m.group(1).startswith(("0x", "(")):
            names.add(m.group(1))
    # Callgrind's own order follows addresses, which the list itself changes: sorted, a new
    # list differs from the last only where the code did.
    return sorted(names)


def data_touched(binary, args, env, work):
    """The data symbols a run reads or writes, from valgrind's lackey, sorted by name."""
    log = os.path.join(work, "lackey.log")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + log, binary]
                   + args, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    sized = subprocess.run(["nm", "-S", "--defined-only", binary], check=True,
                           capture_output=True, text=True).stdout.split("\n")
    data = sorted((int(p[0], 16), int(p[1], 16), p[3]) for p in map(str.split, sized)
                  if len(p) == 4 and p[2] in "bBdDrRvV")
    starts = [start for start, _, _ in data]
    found = set()
    with open(log) as f:
        for line in f:
            if line[:2] not in (" L", " S", " M"):
                continue
            address = int(line[3:].split(",")[0], 16)
            i = bisect.bisect_right(starts, address) - 1
            # Only inside a symbol: bytes between symbols (merged constants, padding) would be
            # charged to whichever symbol the layout put before them.
            if i >= 0 and address < data[i][0] + data[i][1]:
                found.add(data[i][2])
    # Placed together, their order hardly matters; sorted, a new list differs from the last
    # only where the code did.
    return sorted(found)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    if shutil.which("valgrind") is None:
        sys.exit("link_order: valgrind is needed (apt-get install valgrind)")
    torvane = os.path.join(build, "torvane")
    tplugin = os.path.join(build, "tools", "tplugin", "tplugin")
    key = signing_key(build)
    symbols = subprocess.run(["nm", "--defined-only", torvane], check=True, capture_output=True,
                             text=True).stdout.split("\n")
    defined = [line.split() for line in symbols if len(line.split()) == 3]

    functions, data = [], []
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=os.path.join(work, "home"))
        plugins = os.path.join(env["HOME"], ".torvane", "plugins")
        os.makedirs(plugins)
        # Large enough for the paths of large executables (mapped buffers); an ELF file runs
        # unchanged with bytes appended.
        executable = os.path.join(work, "true")
        with open("/bin/true", "rb") as src, open(executable, "wb") as dst:
            body = src.read()
            dst.write(body + bytes(max(0, (512 << 10) - len(body))))
        os.chmod(executable, 0o755)
        subprocess.run([tplugin, "pack", "-k", key, "-o", os.path.join(plugins, "jq.tplugin"),
                        "--name", "jq", "--version", "1", "--author", "order",
                        "--command", "jq", "--platform", "linux-amd64=" + executable],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([torvane, "alias", "set", "jq-field", "jq ${field}", "--params", "field",
                        "--short", "jqf"], env=env, check=True, stdout=subprocess.DEVNULL)
        runs = [["jq", "."], ["jq", "."], ["--version"], [], ["jqf", ".a"]]
        for i, args in enumerate(runs):
            functions += callgrind(torvane, args, env, work, str(i))
        for args in [["jq", "."], ["--version"]]:
            data += data_touched(torvane, args, env, work)

    by_address = {int(address, 16): name for address, _, name in defined}
    # Every start runs the resolver of each of glibc's CPU-dependent functions.
    relocations = subprocess.run(["readelf", "-rW", torvane], check=True, capture_output=True,
                                 text=True).stdout.split("\n")
    functions += VDSO_SETUP
    resolvers = [int(line.split()[-1], 16) for line in relocations if "R_X86_64_IRELATIV" in line]
    functions += [by_address[a] for a in resolvers if a in by_address]
    families = {m.group(1) for m in map(VARIANT.match, functions) if m}
    families |= {"__" + name for name in functions if not name.startswith("_")}
    functions += [name for _, _, name in defined
                  if (m := VARIANT.match(name)) and m.group(1) in families]

    ordered = list(dict.fromkeys(functions + data))
    with open(OUT, "w") as f:
        f.write("# Written by scripts/link_order.py: the functions and data of torvane's quick\n"
                "# paths, for the linker to place side by side. Regenerate after larger changes.\n")
        f.write("\n".join(ordered) + "\n")
    print(f"link_order: {len(ordered)} symbols -> {os.path.relpath(OUT, ROOT)}")


if __name__ == "__main__":
    main()
