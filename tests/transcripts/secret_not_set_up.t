# Every secret command needs a store that is set up: nothing is asked for or written first.
# A set-up that fails writes neither the database nor the settings.

$ torvane secret list <<< y
2> Error: secrets not initialized (run 'torvane secret init')
? 1

$ torvane secret get x <<< y
2> Error: secrets not initialized (run 'torvane secret init')
? 1

$ torvane secret set x --value v <<< y
2> Error: secrets not initialized (run 'torvane secret init')
? 1

$ torvane secret delete x <<< y
2> Error: secrets not initialized (run 'torvane secret init')
? 1

$ torvane secret tag x a <<< y
2> Error: secrets not initialized (run 'torvane secret init')
? 1
! exists ~/.torvane/config.toml

$ torvane secret init --method PGP
2> Error: invalid encryption method: PGP
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age

$ torvane secret init <<< 9
>
> Choose encryption method:
>   1) Master password (recommended for personal use)
>   2) SSH key (convenient if you have SSH setup)
>   3) Age key (generate new encryption key)
>
> Enter choice [1-3]:  (no-eol)
2> Error: invalid choice
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age

$ torvane secret init <<< 2\nyes
>
> Choose encryption method:
>   1) Master password (recommended for personal use)
>   2) SSH key (convenient if you have SSH setup)
>   3) Age key (generate new encryption key)
>
> Enter choice [1-3]: ⚠️  No SSH key found in ~/.ssh/
> Continue with password instead? [y/N]:  (no-eol)
2> Error: SSH key not available
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age

$ torvane secret init --method ssh
2> Error: no SSH key found in ~/.ssh/
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age
