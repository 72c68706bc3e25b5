#!/usr/bin/env bash
# For every tag the engine registers (the rows of docs/tags.md, which the tag reference test keeps equal to
# the registry), counts the product files in which the name stands in double quotes as the tag: a tag's name
# should be found in the one module that registers and handles it. Comments do not count, nor a quoted name
# read as a block's parameter (getParameter("skip"), parameters["file"], ...), which is a word of its own.
# Prints "count name" per tag, then the names still found in more than one file with those files and why
# they stay, then the total.
# Usage: tools/tag_name_files.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
folders=(app core display graphics lua net platform save script sound text video)
names=$(sed -n 's/^| `\([^`]*\)`.*/\1/p' docs/tags.md)

# Why a name is still found in more than one file: the same word used as something else.
declare -A reasons=(
    [if]="the parser builds the conditional blocks under this name"
    [elseif]="the parser builds the conditional blocks under this name"
    [loop]="the parser builds loop blocks; also a tween count and an E-mote timeline value"
    [tag]="a Lua method of the same name"
    [file]="a Lua method and Lua argument fields of the same word, and fields of saved and HTTP records"
    [var]="a Lua method and a debug server page of the same word"
    [hide]="an exec command value and a text tween kind of the same word"
    [backlog]="an exec command value and the name of the backlog's default message layer"
    [rclick]="an exec command value of the same word"
    [save]="a save-data log word and a var flag of the same word"
    [load]="the guarded Lua global and a save-data log word of the same spelling"
    [reset]="a lyevent mode value of the same word"
    [debug]="a Lua method of the same name"
    [lyprop]="the conversion of saves older than version 1003 names the records it rewrites"
    [anime]="the conversion of saves older than version 1003 names the records it rewrites"
    [print]="the parser builds text blocks under this name; the backlog reads its page records by tag name"
    [@]="the parser and the Lua source chunks build line-end blocks under this name"
    [rt]="the backlog reads its page records by tag name"
    [ruby]="the backlog reads its page records by tag name"
    [/ruby]="the backlog reads its page records by tag name"
    [fontinit]="the backlog reads its page records by tag name"
    [font]="the backlog reads its page records by tag name; a text property writes its record as this tag"
    [/font]="the backlog reads its page records by tag name"
    [voice]="the backlog reads its page records by tag name"
    [/voice]="the backlog reads its page records by tag name"
    [video]="a Lua field of the same word"
    [httppost]="the HTTP client picks its request method from the block's name"
    [lua]="the parser and the script loader build Lua blocks under this name; a debug server page"
)

# The product sources with comments taken out and every quoted parameter name read by a block replaced, so
# that a plain search of the copy finds the names that stand for tags.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null | COPY="$copy" perl -0 -ne '
    chomp;
    my $file = $_;
    open(my $in, "<", $file) or die "$file: $!";
    local $/;
    my $text = <$in>;
    close $in;
    $text =~ s{("(?:[^"\\\n]|\\.)*")|(\x27(?:[^\x27\\\n]|\\.)*\x27)|//[^\n]*|/\*.*?\*/}{defined $1 ? $1 : defined $2 ? $2 : ""}gse;
    $text =~ s{\b(\w*[Pp]arameter\w*\s*\(\s*(?:[^(),"]+,\s*)?)"(?:[^"\\\n]|\\.)*"}{$1PARAMETER}g;
    $text =~ s{\bparameters(\s*(?:\[|\.find\(|\.count\(|\.erase\(|\.at\())\s*"(?:[^"\\\n]|\\.)*"}{parameters$1PARAMETER}g;
    (my $dir = "$ENV{COPY}/$file") =~ s{/[^/]*$}{};
    system("mkdir", "-p", $dir) unless -d $dir;
    open(my $out, ">", "$ENV{COPY}/$file") or die "$ENV{COPY}/$file: $!";
    print $out $text;
    close $out;
'

declare -A files
while IFS= read -r name; do
    files[$name]=$(cd "$copy" && grep -rlF -- "\"$name\"" "${folders[@]}" 2>/dev/null | sort || true)
done <<<"$names"

total=0
single=0
while IFS= read -r name; do
    count=$(grep -c . <<<"${files[$name]}" || true)
    printf '%d %s\n' "$count" "$name"
    total=$((total + 1))
    [ "$count" -eq 1 ] && single=$((single + 1))
done <<<"$names"

echo
echo "Found in more than one file (the exceptions, and why):"
while IFS= read -r name; do
    count=$(grep -c . <<<"${files[$name]}" || true)
    if [ "$count" -gt 1 ]; then
        printf '%s: %s\n' "$name" "$(tr '\n' ' ' <<<"${files[$name]}")"
        printf '    %s\n' "${reasons[$name]:-NO REASON RECORDED: the name should be written once}"
    fi
done <<<"$names"
echo
echo "$single of $total tag names are found in exactly one product file."
