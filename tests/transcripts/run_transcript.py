#!/usr/bin/env python3
"""Runs one transcript: commands against the built program with a fresh HOME, each followed by
the standard output, standard error and exit status it must give.

    run_transcript.py TORVANE_BINARY FILE.t

A transcript is read line by line:

    # text                    a comment
    env NAME=value            set a variable for the commands that follow
    $ torvane ARGS...         run the program (words split as a POSIX shell would, no expansion
                              but $HOME and $WORK; the working directory is $WORK)
    $ torvane ARGS <<< TEXT   the same with TEXT, as written, and a line end on standard input
                              ("\\n" in TEXT is a line end too); else standard input is empty
    > TEXT                    a line of standard output (">" alone: an empty line)
    2> TEXT                   a line of standard error
    ? N                       the exit status (0 when the command states none)
    exists PATH / ! exists PATH     whether a file exists after the commands so far
    cmp PATH1 PATH2           two files hold the same bytes
    cp PATH1 PATH2            copy a file (to compare with later)
    -- PATH --                the start of a file written before the first command (as in
                              txtar): its lines follow up to the next "-- PATH --"; PATH is
                              under $WORK, or under $HOME when it starts with "~/"

An expected line "..." stands for any number of lines (none included). An expected line ending
in " (re)" is a regular expression the whole line must match; a last line ending in
" (no-eol)" is one the output does not end with a line end. $HOME and $WORK in
expected lines stand for the two directories. Output is compared whole: a stream the transcript
states nothing about must be empty. The environment is PATH, HOME, TZ=UTC, LC_ALL=C.UTF-8 and
NO_COLOR=1, plus what `env` lines add.

With TRANSCRIPT_RECORD=1 in its environment it prints what each command gave, in this form,
instead of comparing: a draft for a new transcript, to be read line by line before it is kept.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 60


class Step:
    def __init__(self, lineno, kind, text):
        self.lineno, self.kind, self.text = lineno, kind, text
        self.out, self.err, self.status = [], [], 0


def parse(path):
    """Gives the steps and the files of a transcript."""
    steps, files = [], []
    current_file = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for n, line in enumerate(lines, 1):
        m = re.fullmatch(r"-- (.+) --", line)
        if m:
            current_file = [m.group(1), []]
            files.append(current_file)
            continue
        if current_file is not None:
            current_file[1].append(line)
            continue
        if line == "" or line.startswith("#"):
            continue
        if line.startswith("$ "):
            steps.append(Step(n, "run", line[2:]))
        elif line.startswith("env ") or line.startswith("exists ") or \
                line.startswith("! exists ") or line.startswith("cmp ") or line.startswith("cp "):
            kind = line.split(" ")[0] if not line.startswith("! ") else "!exists"
            steps.append(Step(n, kind, line.split(" ", 2 if kind == "!exists" else 1)[-1]))
        elif line == ">" or line.startswith("> ") or line == "2>" or line.startswith("2> ") or \
                line.startswith("? "):
            if not steps or steps[-1].kind != "run":
                sys.exit(f"{path}:{n}: an expectation without a command before it")
            step = steps[-1]
            if line.startswith("? "):
                step.status = int(line[2:])
            elif line.startswith("2>"):
                step.err.append(line[3:])
            else:
                step.out.append(line[2:])
        else:
            sys.exit(f"{path}:{n}: cannot read {line!r}")
    return steps, files


def expand(text, dirs):
    return text.replace("$HOME", dirs["HOME"]).replace("$WORK", dirs["WORK"])


def place(path, dirs):
    if path.startswith("~/"):
        return os.path.join(dirs["HOME"], path[2:])
    return os.path.join(dirs["WORK"], path)


def matches(expected, actual_text, dirs):
    """Whether `actual_text` is what the expected lines state."""
    lines = [expand(l, dirs) for l in expected]
    no_eol = bool(lines) and lines[-1].endswith(" (no-eol)")
    if no_eol:
        lines[-1] = lines[-1][: -len(" (no-eol)")]
    if no_eol:
        if actual_text.endswith("\n"):
            return False
        got = actual_text.split("\n")
    else:
        if actual_text and not actual_text.endswith("\n"):
            return False
        got = actual_text.split("\n")[:-1] if actual_text else []
    return lines_match(lines, got)


def line_matches(want, have):
    if want.endswith(" (re)"):
        return re.fullmatch(want[: -len(" (re)")], have) is not None
    return want == have


def lines_match(wanted, got):
    """Line by line; a wanted line "..." stands for any number of lines."""
    if not wanted:
        return not got
    if wanted[0] == "...":
        return any(lines_match(wanted[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and line_matches(wanted[0], got[0]) and lines_match(wanted[1:], got[1:])


def show(prefix, text):
    if not text:
        return f"  (nothing on {prefix})\n"
    body = "".join(f"  {prefix} {l}\n" for l in text.split("\n")[:-1] or [""])
    if not text.endswith("\n"):
        body += f"  {prefix} {text.split(chr(10))[-1]} (no-eol)\n"
    return body


def recorded(prefix, text):
    """`text` as expected lines."""
    if not text:
        return ""
    lines = text.split("\n")
    last = lines.pop()
    body = "".join(f"{prefix} {l}\n" if l else f"{prefix}\n" for l in lines)
    if last:
        body += f"{prefix} {last} (no-eol)\n"
    return body


def run(binary, path):
    steps, files = parse(path)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="torvane-home-") as home, \
            tempfile.TemporaryDirectory(prefix="torvane-work-") as work:
        dirs = {"HOME": home, "WORK": work}
        for name, content in files:
            target = place(name, dirs)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as f:
                f.write("".join(expand(l, dirs) + "\n" for l in content))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TZ": "UTC",
               "LC_ALL": "C.UTF-8", "NO_COLOR": "1"}
        for step in steps:
            where = f"{path}:{step.lineno}"
            if step.kind == "env":
                name, _, value = step.text.partition("=")
                env[name] = expand(value, dirs)
                continue
            if step.kind in ("exists", "!exists"):
                present = os.path.exists(place(expand(step.text, dirs), dirs))
                if present != (step.kind == "exists"):
                    print(f"{where}: {step.text} {'is missing' if not present else 'exists'}")
                    failures += 1
                continue
            if step.kind == "cp":
                a, b = (place(expand(p, dirs), dirs) for p in shlex.split(step.text))
                os.makedirs(os.path.dirname(b), exist_ok=True)
                shutil.copyfile(a, b)
                continue
            if step.kind == "cmp":
                a, b = (place(expand(p, dirs), dirs) for p in shlex.split(step.text))
                with open(a, "rb") as fa, open(b, "rb") as fb:
                    if fa.read() != fb.read():
                        print(f"{where}: {step.text}: the files differ")
                        failures += 1
                continue
            command, _, given = step.text.partition(" <<< ")
            words = [expand(w, dirs) for w in shlex.split(command)]
            stdin = given.replace("\\n", "\n") + "\n" if given else ""
            if not words or words[0] != "torvane":
                sys.exit(f"{where}: only torvane runs here, not {words[:1]}")
            r = subprocess.run([binary] + words[1:], input=stdin.encode(), capture_output=True,
                               env=env, cwd=work, timeout=TIMEOUT_SECONDS,
                               start_new_session=True)  # no terminal to prompt on
            out, err = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
            if os.environ.get("TRANSCRIPT_RECORD") == "1":
                text = recorded(">", out) + recorded("2>", err)
                text = text.replace(home, "$HOME").replace(work, "$WORK")
                print(f"$ {step.text}\n{text}" + (f"? {r.returncode}\n" if r.returncode else ""))
                continue
            ok = r.returncode == step.status and matches(step.out, out, dirs) and \
                matches(step.err, err, dirs)
            if not ok:
                failures += 1
                print(f"{where}: $ {step.text}\n"
                      f"wanted status {step.status}, got {r.returncode}\nwanted:\n"
                      + "".join(f"  > {l}\n" for l in step.out)
                      + "".join(f"  2> {l}\n" for l in step.err)
                      + "got:\n" + show(">", out) + show("2>", err))
    return failures


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_transcript.py TORVANE_BINARY FILE.t")
    failures = run(os.path.abspath(sys.argv[1]), sys.argv[2])
    if failures:
        print(f"{sys.argv[2]}: {failures} step(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
