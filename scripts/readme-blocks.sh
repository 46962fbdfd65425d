#!/usr/bin/env bash
# The README's fenced blocks as files, so that what it shows is what is built and run:
# - a block whose opening line names a file (```cpp file=~/hello/main.cpp) is written there, a
#   leading ~/ standing for $HOME;
# - each ```sh block not marked no-test is written to OUT/NN.sh in the order of the README (NN
#   from 01), its first line a comment with the README's line number; a block marked id=NAME
#   also to OUT/NAME.sh. What a line's "# prints: TEXT" comment names must be in the output of
#   that block: one TEXT per line in OUT/NN.expect.
# usage: scripts/readme-blocks.sh README OUT
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: readme-blocks.sh README OUT" >&2
    exit 64
fi
readme=$1
out=$2
mkdir -p "$out"
fence='```'
number=0
line=0
target=""
inside=0
while IFS= read -r text || [ -n "$text" ]; do
    line=$((line + 1))
    if [ "${text:0:3}" = "$fence" ]; then
        if [ "$inside" = 0 ]; then
            inside=1
            target=""
            expect=""
            read -r -a words <<< "${text:3}"
            language=${words[0]:-}
            file="" id="" runnable=1
            for word in "${words[@]:1}"; do
                case "$word" in
                no-test) runnable=0 ;;
                file=*) file=${word#file=} ;;
                id=*) id=${word#id=} ;;
                esac
            done
            if [ -n "$file" ]; then
                case "$file" in "~/"*) file="$HOME/${file#"~/"}" ;; esac
                mkdir -p "$(dirname "$file")"
                target=$file
                : > "$target"
            elif [ "$language" = sh ] && [ "$runnable" = 1 ]; then
                number=$((number + 1))
                target=$(printf '%s/%02d.sh' "$out" "$number")
                expect=${target%.sh}.expect
                echo "# README line $((line + 1))" > "$target"
                : > "$expect"
                [ -z "$id" ] || ln -sf "$(basename "$target")" "$out/$id.sh"
            fi
        else
            inside=0
            target=""
        fi
        continue
    fi
    [ "$inside" = 1 ] && [ -n "$target" ] || continue
    printf '%s\n' "$text" >> "$target"
    if [ -n "$expect" ] && [[ "$text" == *"# prints: "* ]]; then
        printf '%s\n' "${text##*# prints: }" >> "$expect"
    fi
done < "$readme"
