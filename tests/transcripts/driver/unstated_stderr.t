# Standard error the transcript says nothing about must be empty.
$ torvane foo
? 1
