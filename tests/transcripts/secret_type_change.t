# Replacing a secret by one of another type says so on standard error.

# A store with a generated age key (no password to stretch).
$ torvane secret init --method age
> ...

$ torvane secret set mail --type smtp --host h --user u --smtp-password pw
> ✓ Secret 'mail' saved successfully

$ torvane secret set mail --value v
> ✓ Secret 'mail' saved successfully
2> Warning: secret 'mail' was of type smtp and is now of type generic

# The same type again, and a new secret: no warning.
$ torvane secret set mail --value w
> ✓ Secret 'mail' saved successfully

$ torvane secret set new --type api_key --value k
> ✓ Secret 'new' saved successfully
