# Aliases for commands beyond the built-in list: allowed deliberately, kept in the settings
# file, and still refused in an imported file while they are not allowed.

$ torvane alias set rg-todo "rg -n TODO"
2> Error: failed to set alias: security validation failed: command not in whitelist: 'rg' (allowed: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task)
2> Hint: run 'torvane alias allow rg' to allow it
? 1

$ torvane alias allow --list
> Built in: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task
> Allowed by you: none

$ torvane alias allow rg ../bin/rg
2> Error: '../bin/rg' is not a command name (letters, digits, '_', '-', '.', '+'; no path)
? 1

$ torvane alias allow rg fd jq
> ✓ Aliases may run 'rg'
> ✓ Aliases may run 'fd'
> 'jq' was allowed already

$ torvane alias allow --list
> Built in: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task
> Allowed by you: rg, fd

$ torvane alias set rg-todo "rg -n TODO" --short rgt
> ✓ Alias 'rg-todo' created successfully
>   Short name: rgt
>
> Run with:
>   torvane -a rgt
>   torvane alias run rg-todo
2> Warning: alias 'rg-todo': no installed plugin offers the command 'rg'; install the plugin 'rg' before running it

$ torvane alias run rg-todo --dry-run
> rg -n TODO

# The settings file keeps the list.
$ torvane alias allow --list
> Built in: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task
> Allowed by you: rg, fd

$ torvane alias export $WORK/mine.trove
> ✓ Exported 1 aliases to $WORK/mine.trove

$ torvane alias disallow jq
2> Error: 'jq' is built in and cannot be disallowed
? 1

# Taking a command off the list while an alias runs it would make the alias file unreadable.
$ torvane alias disallow rg
2> Error: aliases still run it: rg-todo
2> Hint: delete them first with 'torvane alias delete NAME'
? 1

$ torvane alias delete rg-todo
> ✓ Alias 'rg-todo' deleted successfully

$ torvane alias disallow rg
> ✓ Aliases may no longer run 'rg'

# The exported file is refused whole now, with the way to allow it.
$ torvane alias import $WORK/mine.trove
2> Error: failed to import aliases: failed to parse import file: alias 'rg-todo': command not in whitelist: 'rg' (allowed: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task, fd)
2> Hint: run 'torvane alias allow rg' to allow it
? 1

$ torvane alias allow
2> Error: name at least one command, or give --list
2> Usage:
2>   torvane alias allow [command...] [flags]
2>
2> Flags:
2>   -h, --help   help for allow
2>   -l, --list   List the commands aliases may run
2>
? 1

