# Settings that cannot be read stop the set-up and every other secret command.
$ torvane secret init --method age
2> Error: failed to load config: failed to parse config: Error while parsing table header: expected ']', saw '\n' (line 1, column 9)
? 1

$ torvane secret list
2> Error: failed to parse config: Error while parsing table header: expected ']', saw '\n' (line 1, column 9)
? 1

cmp ~/.torvane/config.toml config.before
! exists ~/.torvane/secrets/secrets.age

-- ~/.torvane/config.toml --
[secrets
-- config.before --
[secrets
