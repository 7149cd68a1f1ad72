# The prompt has no line end, so a plain last line does not match it.
$ torvane secret init <<< 9
>
> Choose encryption method:
> ...
> Enter choice [1-3]: 
2> Error: invalid choice
? 1
