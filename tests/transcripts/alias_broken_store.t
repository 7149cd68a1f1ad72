# A store that does not parse fails every alias command with the parse error and is left
# exactly as it was; nothing is exported from it.
cp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias list
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias get x
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias set y "jq ."
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias delete x
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias run x
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias export $WORK/out.trove
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias import $WORK/in.trove
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane alias template install anything
2> Error: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

$ torvane --alias x
2> Error executing alias: failed to initialize alias manager: failed to load aliases: failed to parse alias file: invalid TOML syntax: Error while parsing array: encountered end-of-file (line 5, column 10)
? 1
cmp ~/.torvane/scripts/aliases.trove broken.trove

! exists out.trove

# An empty store is refused too, and stays empty.
cp empty ~/.torvane/scripts/aliases.trove
$ torvane alias list
2> Error: failed to load aliases: failed to parse alias file: empty .trove file
? 1
cmp ~/.torvane/scripts/aliases.trove empty

-- ~/.torvane/scripts/aliases.trove --
[alias.x]
description = 'd'
command = 'jq'
usage = 'u'
args = [
-- in.trove --
[alias.y]
description='d'
command='jq'
usage='u'
-- empty --
