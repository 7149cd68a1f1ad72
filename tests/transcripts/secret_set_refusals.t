# `secret set` refuses bad input after unlocking the store, and stores nothing: the database
# file is the same bytes afterwards.

$ torvane secret init --method age
> Generating new age key at: $HOME/.torvane/secrets/identity.txt
> ✓ Age key generated successfully
> ⚠️  IMPORTANT: Backup this key file! You'll need it to access your secrets.
>
> ✓ Secrets system initialized successfully!
>   Method: age
>   Key: $HOME/.torvane/secrets/identity.txt
>   Database: $HOME/.torvane/secrets/secrets.age

$ torvane secret set keep --value v
> ✓ Secret 'keep' saved successfully
cp ~/.torvane/secrets/secrets.age before.age

$ torvane secret set x --type azure --value v
2> Error: unsupported secret type: azure
2> Hint: the types are smtp, api_key, generic, database
? 1

$ torvane secret set x --type Generic --value v
2> Error: unsupported secret type: Generic
2> Hint: the types are smtp, api_key, generic, database
? 1

$ torvane secret set x
2> Error: Generic secret requires --value
? 1

$ torvane secret set x --type api_key
2> Error: API key requires --value
? 1

$ torvane secret set x --type smtp --host h
2> Error: SMTP secrets require --host and --user
? 1

# Standard input (empty here) stands in for a missing value.
$ torvane secret set x --type smtp --host h --user u
2> Error: SMTP password cannot be empty
? 1

$ torvane secret set x --type smtp --host h --user u --smtp-password ""
2> Error: SMTP password cannot be empty
? 1

$ torvane secret set x --value ""
2> Error: Generic secret requires --value
? 1

$ torvane secret get nope
2> Error: secret not found: nope
? 1

$ torvane secret tag nope a
2> Error: secret not found: nope
? 1

$ torvane secret tag x
2> Error: requires at least 2 arg(s), only received 1
2> Usage:
2> ...
? 1

$ torvane secret set
2> Error: accepts 1 arg(s), received 0
2> Usage:
2> ...
? 1

cmp ~/.torvane/secrets/secrets.age before.age
