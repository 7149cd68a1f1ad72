cmp a.txt b.txt
-- a.txt --
one
-- b.txt --
two
