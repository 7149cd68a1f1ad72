#!/usr/bin/env python3
"""Reads one JSON document on standard input and prints the values found at the given paths.

A path is member names and array indexes joined by dots ("0.name"); "*" stands for every
element of an array, and "" for the whole document. Strings print as they are, lists one line
per element, other values as JSON. A path ending in ":keys" prints the member names of each
object it reaches, sorted and joined by ", ". Fails when the input is not exactly one JSON
document, holds a raw escape byte, or lacks a path."""
import json
import sys

raw = sys.stdin.buffer.read()
if b"\x1b" in raw:
    sys.exit("raw escape byte in the output")
doc = json.loads(raw.decode("utf-8"))


def walk(value, parts):
    if not parts:
        yield value
        return
    head, rest = parts[0], parts[1:]
    if head == "*":
        for element in value:
            yield from walk(element, rest)
    elif isinstance(value, list):
        yield from walk(value[int(head)], rest)
    else:
        yield from walk(value[head], rest)


for path in sys.argv[1:]:
    keys = path.endswith(":keys")
    path = path.removesuffix(":keys")
    for value in walk(doc, path.split(".") if path else []):
        if keys:
            print(", ".join(sorted(value.keys())))
            continue
        for item in value if isinstance(value, list) else [value]:
            print(item if isinstance(item, str) else json.dumps(item))
