# The alias commands' plain paths: set, list, get, export, delete and import, with no plugin
# installed (so every alias is warned about).

$ torvane alias list
> No aliases configured.
>
> Create your first alias:
>   torvane alias set jq-pretty "jq -C ." --description "Pretty print JSON"

$ torvane alias set jq-pretty "jq -C ." --description "Pretty print JSON"
> ✓ Alias 'jq-pretty' created successfully
>   Short name: jqprt
>
> Run with:
>   torvane -a jqprt
>   torvane alias run jq-pretty
2> Warning: alias 'jq-pretty': no installed plugin offers the command 'jq'; install the plugin 'jq' before running it

$ torvane alias set yq-keys "yq keys" --short yk --description "Top-level keys"
> ✓ Alias 'yq-keys' created successfully
>   Short name: yk
>
> Run with:
>   torvane -a yk
>   torvane alias run yq-keys
2> Warning: alias 'yq-keys': no installed plugin offers the command 'yq'; install the plugin 'yq' before running it

$ torvane alias list
> Configured aliases (2):
>
> NAME        SHORT   COMMAND   DESCRIPTION
> ────        ─────   ───────   ───────────
> jq-pretty   jqprt   jq        Pretty print JSON
> yq-keys     yk      yq        Top-level keys
>
> Alias file: $HOME/.torvane/scripts/aliases.trove

$ torvane alias get jq-pretty
> Alias: jq-pretty
> Description: Pretty print JSON
> Command: jq
> Args: [-C .]
> Usage: jq-pretty
>
> Created: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (re)
> Updated: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (re)

$ torvane alias export $WORK/out.trove
> ✓ Exported 2 aliases to $WORK/out.trove

$ torvane alias delete yq-keys <<< y
> ✓ Alias 'yq-keys' deleted successfully

$ torvane alias list
> Configured aliases (1):
>
> NAME        SHORT   COMMAND   DESCRIPTION
> ────        ─────   ───────   ───────────
> jq-pretty   jqprt   jq        Pretty print JSON
>
> Alias file: $HOME/.torvane/scripts/aliases.trove

$ torvane alias get yq-keys
2> Error: failed to get alias: alias not found: yq-keys
? 1

# The exported file brings the deleted alias back and replaces the other with itself.
$ torvane alias import $WORK/out.trove
> Replaced alias 'jq-pretty' (short name 'jqprt'): jq -C .
>   it was (short name 'jqprt'): jq -C .
> Added alias 'yq-keys' (short name 'yk'): yq keys
> ✓ Imported 2 aliases from $WORK/out.trove

# Only whitelisted commands, and nothing is stored.
$ torvane alias set bad "rm -rf /"
2> Error: failed to set alias: security validation failed: command not in whitelist: 'rm' (allowed: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task)
2> Hint: run 'torvane alias allow rm' to allow it
? 1

$ torvane alias get bad
2> Error: failed to get alias: alias not found: bad
? 1
