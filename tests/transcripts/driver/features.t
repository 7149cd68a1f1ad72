# The driver's own forms, on commands whose output is known: elided lines, patterns, output
# without a last line end, standard input, and the file checks.
$ torvane secret init <<< 9
>
> Choose [a-z]+ method: (re)
> ...
> Enter choice [1-3]:  (no-eol)
2> Error: invalid choice
? 1

$ torvane secret delete x <<< y
2> Error: secrets not initialized (run 'torvane secret init')
? 1

cp given.txt copy.txt
cmp given.txt copy.txt
exists copy.txt
! exists nothing-here.txt

-- given.txt --
some text
