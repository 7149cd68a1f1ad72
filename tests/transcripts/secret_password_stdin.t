# --password-stdin takes standard input for the master password; a command that needs it for
# its own input is refused before anything is read or unlocked. Before a set-up nothing is
# written.

$ torvane secret init --password-stdin <<< short
2> Error: --password-stdin needs --method password
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age

$ torvane secret init --method age --password-stdin <<< short
2> Error: --password-stdin needs --method password
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age

$ torvane secret init --method password --password-stdin <<< short
2> Error: password must be at least 8 characters long
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age

# With a store (a generated age key: no password to stretch), each is refused before
# anything is read or unlocked, and the database stays as it was.
$ torvane secret init --method age
> ...

$ torvane secret set keep --value v
> ✓ Secret 'keep' saved successfully
cp ~/.torvane/secrets/secrets.age before.age

$ torvane secret delete keep --password-stdin <<< y
2> Error: --password-stdin cannot be combined with 'secret delete', which reads its confirmation there: both would read standard input
2> Hint: add --yes to delete without asking
? 1

$ torvane secret set x --password-stdin <<< y
2> Error: --password-stdin cannot be combined with a secret value read from standard input (give --value): both would read standard input
? 1

$ torvane secret set x --type smtp --host h --user u --password-stdin <<< y
2> Error: --password-stdin cannot be combined with an SMTP password read from standard input (give --smtp-password): both would read standard input
? 1

$ torvane email send -i --password-stdin <<< y
2> Error: --password-stdin cannot be combined with --interactive, whose answers come from there: both would read standard input
? 1

$ torvane secret get keep --password pw --password-stdin <<< y
2> Error: --password and --password-stdin cannot be used together
? 1

cmp ~/.torvane/secrets/secrets.age before.age

# The key-file methods need no password: the option is accepted and nothing is read.
$ torvane secret get keep --password-stdin
>
> keep
>   Type: generic
>   Created: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} (re)
>   Updated: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} (re)
>   Accessed: 1 times
>
>   Data:
>     value: v
>

# --yes asks nothing, so it goes with --password-stdin; the delete is real.
$ torvane secret set gone --value v
> ✓ Secret 'gone' saved successfully

$ torvane secret delete gone --yes --password-stdin
> ✓ Secret 'gone' deleted

$ torvane secret get gone
2> Error: secret not found: gone
? 1

