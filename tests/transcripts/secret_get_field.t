# A bare value for pipes: the field's value and one line end, no styles, no masking.

# A store with a generated age key (no password to stretch).
$ torvane secret init --method age
> ...

$ torvane secret set mail --type smtp --host smtp.test --user me --smtp-password hunter22
> ✓ Secret 'mail' saved successfully

$ torvane secret set tok --value t0k3n
> ✓ Secret 'tok' saved successfully

$ torvane secret get mail --field password
> hunter22

$ torvane secret get mail -f port
> 587

$ torvane secret get tok --field value
> t0k3n

$ torvane secret get mail --field pass
2> Error: secret 'mail' has no field 'pass'
? 1

$ torvane secret get nope --field value
2> Error: secret not found: nope
? 1

# Each read through --field counts as an access, like the formatted block; so does the one
# that found no such field, as the secret was opened for it.
$ torvane secret get mail
>
> mail
>   Type: smtp
>   Created: ([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}) (re)
>   Updated: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} (re)
>   Accessed: 4 times
>
>   Data:
>     host: smtp.test
>     password: hu****22
>     port: 587
>     user: me
>
