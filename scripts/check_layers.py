#!/usr/bin/env python3
"""Checks that the libraries under src/ only use the libraries below them.

The allowed graph is written once, in the `torvane_library(name dir deps...)` calls of
CMakeLists.txt: a library may include the headers of its own folder and of every library it
links, directly or through another. Operating-system headers belong to src/platform alone.
Operating-system headers belong to the implementations in src/platform/posix/ (POSIX headers)
and src/platform/windows/ (Windows headers) alone: the platform headers are the whole interface
and name no system type.
Prints each violation as "file:line: reason" and exits 1 when there is any.
"""
import pathlib
import re
import sys

# The tree to check: this repository, or the one named on the command line (tests).
ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
SRC = ROOT / "src"

# Headers of the operating systems' interfaces: only their platform implementations may include
# them. Windows headers are matched without regard to case, as the file system there does.
POSIX_HEADER = re.compile(
    r"^((unistd|fcntl|dirent|termios|signal|poll|netdb|pwd|grp|spawn|dlfcn|pthread|sys/[\w/]+|"
    r"arpa/\w+|netinet/\w+|linux/\w+)\.h)$")
# C library headers that reach into the operating system (signals, the clock and its zone):
# either platform's implementation may use them, nothing outside platform.
OS_RUNTIME_HEADER = re.compile(r"^(csignal|ctime|time\.h)$")
WINDOWS_HEADER = re.compile(
    r"^(windows|winsock2?|ws2tcpip|ws2def|mswsock|wincrypt|bcrypt|ntsecapi|shellapi|shlobj|"
    r"knownfolders|aclapi|sddl|accctrl|winbase|winnt|winerror|wincon|consoleapi\w*|"
    r"processthreadsapi|synchapi|fileapi|handleapi|memoryapi|userenv|lmcons|io|direct|conio|"
    r"process|winioctl|iphlpapi|wtsapi32|dbghelp)\.h$", re.IGNORECASE)
PLATFORM_IMPL = {"posix": POSIX_HEADER, "windows": WINDOWS_HEADER}
# The C runtimes of both systems have these.
BOTH = {"fcntl.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def library_graph():
    """Maps folder -> set of folders it may include, from CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    target_dir, direct = {}, {}
    for m in re.finditer(r"torvane_library\(([^)]*)\)", text):
        words = m.group(1).split()
        name, folder, deps = words[0], words[1], words[2:]
        target_dir[name] = folder
        direct[folder] = [d for d in deps if d.startswith("torvane_")]
    if not target_dir:
        sys.exit("check_layers: no torvane_library calls found in CMakeLists.txt")
    allowed = {}

    def closure(folder, seen):
        for dep in direct.get(folder, []):
            dep_folder = target_dir.get(dep)
            if dep_folder is None:
                sys.exit(f"check_layers: {folder} links unknown library {dep}")
            if dep_folder not in seen:
                seen.add(dep_folder)
                closure(dep_folder, seen)
        return seen

    for folder in direct:
        allowed[folder] = closure(folder, {folder})
    return allowed


def os_header_problem(rel, header):
    """Why `rel` (a path under src/) may not include the system header `header`, if it may not."""
    if OS_RUNTIME_HEADER.match(header) and rel.parts[0] != "platform":
        return "reaches into the operating system; only platform may use it"
    for system, pattern in PLATFORM_IMPL.items():
        if not pattern.match(header):
            continue
        if rel.parts[0] != "platform":
            return "is an operating-system header; only platform may use it"
        if len(rel.parts) >= 3 and rel.parts[1] in PLATFORM_IMPL and header in BOTH:
            continue
        if len(rel.parts) < 3 or rel.parts[1] != system:
            return f"is a {system} header; only src/platform/{system}/ may use it"
    return None


def main():
    allowed = library_graph()
    problems = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".in") or not path.is_file():
            continue
        rel = path.relative_to(SRC)
        if len(rel.parts) < 2:
            continue  # src/main.cpp sits above every library
        folder = rel.parts[0]
        if folder not in allowed:
            problems.append(f"src/{rel}: folder {folder} is not a library in CMakeLists.txt")
            continue
        for lineno, line in enumerate(path.read_text().splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, header = m.groups()
            where = f"src/{rel}:{lineno}"
            if kind == "<":
                problem = os_header_problem(rel, header)
                if problem:
                    problems.append(f"{where}: <{header}> {problem}")
                continue
            target = header.split("/")[0]
            if "/" in header and target in allowed and target not in allowed[folder]:
                problems.append(f"{where}: {folder} may not include {header} "
                                f"({folder} does not link {target})")
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} violation(s)")
        return 1
    print(f"check_layers: {len(allowed)} libraries, layering clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
