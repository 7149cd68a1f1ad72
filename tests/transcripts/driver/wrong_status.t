$ torvane foo
2> Error: unknown command "foo" for "torvane"
2> Run 'torvane --help' for usage.
