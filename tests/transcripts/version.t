# The version flag's fast path, and an unknown word reported by the parser and once more by the
# entry point with exit status 1.
$ torvane --version
> torvane version 1.3.0

$ torvane -v
> torvane version 1.3.0

$ torvane foo
2> Error: unknown command "foo" for "torvane"
2> Run 'torvane --help' for usage.
? 1
