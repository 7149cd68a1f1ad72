#!/usr/bin/python3
"""Parses one e-mail (bytes on standard input) the way mail readers do, with Python's
`email` package and policy `default`, and prints what it found, one item per line:
  defects <names of every defect of every part, comma-separated; empty when none>
  header <name> <base64 of the decoded value>        (each header, in order)
  body <base64 of the first text part, decoded to its text>
  attachment <base64 of file name> <content type> <base64 of the decoded bytes>
"""
import base64
import sys
from email import policy
from email.parser import BytesParser


def b64(data):
    if isinstance(data, str):
        data = data.encode()
    return base64.b64encode(data).decode()


msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
defects = []
for part in msg.walk():
    defects += [type(d).__name__ for d in part.defects]
    for value in part.values():
        defects += [type(d).__name__ for d in getattr(value, "defects", ())]
print("defects " + ",".join(defects))
for name, value in msg.items():
    print(f"header {name} {b64(str(value))}")
body = msg.get_body(preferencelist=("plain", "html"))
print("body " + b64(body.get_content() if body is not None else ""))
for part in msg.iter_attachments():
    print(f"attachment {b64(part.get_filename() or '')} {part.get_content_type()} "
          f"{b64(part.get_payload(decode=True))}")
