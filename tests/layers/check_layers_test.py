"""Runs the layer check on tests/data/layers and compares its report with the violations planted there.

The platform implementations there include their own system headers and the C library's
signal and clock headers, which is allowed; everything reported comes from cmd/ and net/.
"""
import subprocess
import sys

checker, tree = sys.argv[1], sys.argv[2]
run = subprocess.run([sys.executable, checker, tree], capture_output=True, text=True)
want = [
    "src/cmd/alias.cpp:1: <ctime> reaches into the operating system; only platform may use it",
    "src/cmd/alias.cpp:2: <time.h> reaches into the operating system; only platform may use it",
    "src/net/conn.cpp:2: <csignal> reaches into the operating system; only platform may use it",
    "src/net/conn.cpp:3: <Windows.h> is an operating-system header; only platform may use it",
    "src/net/conn.cpp:4: net may not include cmd/alias.hpp (net does not link cmd)",
]
got = [line for line in run.stdout.splitlines() if not line.startswith("check_layers:")]
if run.returncode != 1 or got != want:
    print("exit status", run.returncode)
    print("got:\n  " + "\n  ".join(got))
    print("wanted:\n  " + "\n  ".join(want))
    sys.exit(1)
print("layer check: every planted violation reported, nothing else")
