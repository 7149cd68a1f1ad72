// The shell scripts printed by `completion <shell>`. Each one asks the program itself
// for candidates ("<program> __complete <words...> <partial>"), so commands added at run
// time complete like built-in ones.
#include <string>

#include "cli/completion.hpp"

namespace torvane::cli {

namespace {

// @NAME@ is the program, @FUNC@ a shell identifier made from it, @REQ@ the request command.
std::string fill(std::string_view tmpl, std::string_view name, bool descriptions) {
  // The templates use @FUNC@ inside function names, where a dash or dot may not be accepted, so
  // everything but ASCII letters and digits becomes an underscore: my-tool.2 turns into my_tool_2.
  std::string func;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    func += ok ? c : '_';
  }
  std::string_view request = descriptions ? "__complete" : "__completeNoDesc";
  std::string out;
  // One left-to-right pass copies the template. Replacement text goes straight to the output and
  // is not scanned again, so a name that itself contained @REQ@ would stay as it is. Each step
  // must skip exactly the placeholder's length.
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl.substr(i).starts_with("@NAME@")) {
      out += name;
      i += 6;
    } else if (tmpl.substr(i).starts_with("@FUNC@")) {
      out += func;
      i += 6;
    } else if (tmpl.substr(i).starts_with("@REQ@")) {
      out += request;
      i += 5;
    } else {
      // An @ that starts no placeholder, as in the shells' own "${words[@]}", is copied like other
      // characters.
      out += tmpl[i++];
    }
  }
  return out;
}

// Joining words at "=" makes cur differ from the word readline replaces. For --flag=val, cur has
// 10 characters and word, "val", has 3, so the first 7 are cut from the candidate --flag=value and
// "value" is inserted. Bit 1 is tested first, then 8 and 16, which return before candidates are
// handled as values. For bit 8, json and yaml give the filter !*.@(json|yaml), which needs extglob
// when the function runs, hence the shopt at the end. File names are the last resort, used when
// nothing matched and bit 4 is clear.
constexpr std::string_view kBash =
    R"SCRIPT(# bash completion for @NAME@                              -*- shell-script -*-
#
# Load it in the current shell with:  source <(@NAME@ completion bash)

__@FUNC@_complete() {
    local -a words=() lines=() cands=()
    local i w joined=0 cur directive line out
    COMPREPLY=()

    # Bash splits "--flag=value" at "="; put such words back together.
    for (( i = 0; i <= COMP_CWORD; i++ )); do
        w=${COMP_WORDS[i]}
        if (( joined )); then
            words[${#words[@]}-1]+=$w
            joined=0
            continue
        fi
        if [[ $w == "=" && ${#words[@]} -gt 1 && ${words[${#words[@]}-1]} == -* ]]; then
            words[${#words[@]}-1]+="="
            (( i < COMP_CWORD )) && joined=1
            continue
        fi
        words+=("$w")
    done
    cur=${words[${#words[@]}-1]}

    local prog=${words[0]}
    [[ $prog == "~"* ]] && prog=$HOME${prog#"~"}
    out=$("$prog" @REQ@ "${words[@]:1:${#words[@]}-2}" "$cur" 2>/dev/null) || return 0
    mapfile -t lines <<<"$out"
    (( ${#lines[@]} > 0 )) || return 0
    directive=${lines[${#lines[@]}-1]}
    [[ $directive == :* ]] || return 0
    directive=${directive#:}
    [[ $directive =~ ^[0-9]+$ ]] || return 0
    unset 'lines[${#lines[@]}-1]'
    (( directive & 1 )) && return 0

    for line in "${lines[@]}"; do
        [[ -n $line ]] && cands+=("${line%%$'\t'*}")
    done

    # The word readline replaces is the part after "=" for "--flag=value".
    local word=${COMP_WORDS[COMP_CWORD]}
    [[ $word == "=" ]] && word=""

    if (( directive & 8 )); then
        local ext pattern=""
        for ext in "${cands[@]}"; do pattern+="${pattern:+|}$ext"; done
        if [[ -n $pattern ]]; then
            mapfile -t COMPREPLY < <(compgen -f -X "!*.@($pattern)" -- "$word"; compgen -d -- "$word")
        fi
        compopt -o filenames 2>/dev/null
        return 0
    fi
    if (( directive & 16 )); then
        mapfile -t COMPREPLY < <(compgen -d -- "$word")
        compopt -o filenames 2>/dev/null
        return 0
    fi

    # Readline inserts a reply as it is: each one goes in as one word, with a backslash before
    # every character the shell would act on, so that a name can never run as code.
    local specials=' !"#$&'\''()*;<>?[\]^`{|}~' quoted c
    for line in "${cands[@]}"; do
        [[ $line == "$cur"* ]] || continue
        line=${line:${#cur}-${#word}}
        quoted=""
        for (( i = 0; i < ${#line}; i++ )); do
            c=${line:i:1}
            [[ $specials == *"$c"* ]] && quoted+='\'
            quoted+=$c
        done
        COMPREPLY+=("$quoted")
    done
    (( directive & 2 )) && compopt -o nospace 2>/dev/null
    (( directive & 32 )) && compopt -o nosort 2>/dev/null
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then
        mapfile -t COMPREPLY < <(compgen -f -- "$word")
        compopt -o filenames 2>/dev/null
    fi
    return 0
}

shopt -s extglob 2>/dev/null
complete -F __@FUNC@_complete @NAME@
)SCRIPT";

// The (Q) flags strip one level of quoting, so the program receives the words as it would when
// run. In a candidate, backslashes are doubled before colons are escaped; the other order would
// double the backslash just added. The value a:b becomes a\:b, and the description follows after a
// bare colon. Bit 32 selects -V, which keeps the group unsorted, and bit 2 passes an empty suffix.
// The closing test serves two ways of loading: run as the autoloaded completion function, the
// script calls the function at once; sourced, it registers it with compdef.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @NAME@
# zsh completion for @NAME@
#
# Load it in the current shell with:  source <(@NAME@ completion zsh)
# (completion must be initialised first: autoload -U compinit && compinit)

_@FUNC@() {
    local -a lines cands opts
    local out directive line name desc
    local -a before
    before=("${(@Q)words[2,CURRENT-1]}")
    out=$(${~${(Q)words[1]}} @REQ@ "${before[@]}" "${(Q)PREFIX}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    (( ${#lines} )) || return 1
    directive=${lines[-1]}
    [[ $directive == :<-> ]] || return 1
    directive=${directive#:}
    lines=("${(@)lines[1,-2]}")
    (( directive & 1 )) && return 1

    if (( directive & 8 )); then
        local pattern="*.(${(j:|:)lines})"
        _files -g "$pattern"
        return
    fi
    if (( directive & 16 )); then
        _files -/
        return
    fi

    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        desc=""
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        # _describe reads "name:description" with backslash escapes: escape both.
        name=${name//\\/\\\\}
        name=${name//:/\\:}
        cands+=("$name${desc:+:$desc}")
    done
    if (( ${#cands} )); then
        (( directive & 2 )) && opts+=(-S '')
        if (( directive & 32 )); then
            _describe -V -t @FUNC@-completions 'completions' cands "${opts[@]}"
        else
            _describe -t @FUNC@-completions 'completions' cands "${opts[@]}"
        fi
        return
    fi
    (( directive & 4 )) && return 1
    _files
}

if [[ "${funcstack[1]}" == "_@FUNC@" ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @NAME@
fi
)SCRIPT";

// The first token is the program and is removed before the rest are passed on. Lines are printed
// whole because fish itself splits value and description at the tab, and printf is used since echo
// would take a candidate such as -n for an option. The last two commands first erase earlier
// completions for the program, so loading twice does not stack them, then register with -f, which
// turns off fish's own file names. That is why the function has to call __fish_complete_path
// itself when there are no candidates and bit 4 is clear.
constexpr std::string_view kFish = R"SCRIPT(# fish completion for @NAME@
#
# Load it in the current shell with:  @NAME@ completion fish | source

function __@FUNC@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l out ($prog @REQ@ $tokens $current 2>/dev/null)
    or return
    set -q out[1]; or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    string match -qr '^[0-9]+$' -- $directive; or return
    set -e out[-1]
    if test (math "bitand($directive, 1)") -ne 0
        return
    end
    if test (math "bitand($directive, 8)") -ne 0
        for ext in $out
            __fish_complete_suffix $current .$ext
        end
        return
    end
    if test (math "bitand($directive, 16)") -ne 0
        __fish_complete_directories $current
        return
    end
    if not set -q out[1]; and test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path $current
        return
    end
    for line in $out
        printf '%s\n' $line
    end
end

complete -c @NAME@ -e
complete -c @NAME@ -f -a '(__@FUNC@_complete)'
)SCRIPT";

// The loop gathers the words before the cursor and leaves out the one being typed, as that goes
// separately in $last: with the cursor at the end of "tool ge", $words stays empty and $last is
// ge. The @(...) wrappers keep a single output line an array, so Count and the index -1 work on
// lines. The tooltip falls back to the name because CompletionResult rejects an empty one. A value
// such as a b is inserted as 'a b', while the list still shows it unquoted.
constexpr std::string_view kPowerShell = R"SCRIPT(# powershell completion for @NAME@
#
# Load it in the current shell with:  @NAME@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -CommandName '@NAME@' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = $CommandAst.CommandElements
    $program = $elements[0].Extent.Text
    $words = @()
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $extent = $elements[$i].Extent
        if ($extent.StartOffset -ge $CursorPosition) { break }
        if ($extent.EndOffset -ge $CursorPosition -and $WordToComplete -ne '') { break }
        $words += $elements[$i].Extent.Text
    }
    $last = $WordToComplete
    # Windows PowerShell and PowerShell before 7.3 drop empty arguments of native commands.
    if ($last -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $last = '""' }

    $out = @(& $program @REQ@ @words $last 2>$null)
    if ($out.Count -eq 0 -or -not ($out[-1] -match '^:(\d+)$')) { return }
    $directive = [int]$Matches[1]
    $lines = @($out | Select-Object -First ($out.Count - 1))
    if ($directive -band 1) { return }

    $results = @()
    foreach ($line in $lines) {
        if ($line -eq '') { continue }
        $parts = $line -split "`t", 2
        $name = $parts[0]
        if (-not $name.StartsWith($WordToComplete)) { continue }
        $desc = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $name }
        # Anything but a plain word goes in single-quoted, so that no name runs as code.
        $text = $name
        if ($text -notmatch '^[A-Za-z0-9_./:=+-]+$') {
            $text = "'" + [System.Management.Automation.Language.CodeGeneration]::EscapeSingleQuotedStringContent($text) + "'"
        }
        $results += [System.Management.Automation.CompletionResult]::new(
            $text, $name, 'ParameterValue', $desc)
    }
    if ($results.Count -gt 0) { return $results }
    if (($directive -band 4) -and $WordToComplete -ne '') {
        # Offer the word itself so that PowerShell does not fall back to file names.
        return [System.Management.Automation.CompletionResult]::new(
            $WordToComplete, $WordToComplete, 'ParameterValue', $WordToComplete)
    }
}
)SCRIPT";

}  // namespace

// In all four functions, descriptions changes just the request word, __complete or
// __completeNoDesc. The rest of the script stays the same, because a line without a tab is read as
// a bare value.
std::string BashScript(std::string_view name, bool descriptions) {
  return fill(kBash, name, descriptions);
}
std::string ZshScript(std::string_view name, bool descriptions) {
  return fill(kZsh, name, descriptions);
}
std::string FishScript(std::string_view name, bool descriptions) {
  return fill(kFish, name, descriptions);
}
std::string PowerShellScript(std::string_view name, bool descriptions) {
  return fill(kPowerShell, name, descriptions);
}

}  // namespace torvane::cli
