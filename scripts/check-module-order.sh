#!/usr/bin/env bash
# Checks that the modules of the engine include each other in one direction:
# a file of module M (sarvik/include/sarvik/M/, sarvik/src/M/, sarvik/tests/M/)
# may include headers of M and of the modules listed before M, never of a
# module listed after it (so no two modules can include each other either).
# Top-level headers of sarvik/include/sarvik/ are the engine's user-facing
# face and sit above every module; a module never includes them. Every
# folder under those roots must be a listed module.
#
# Usage: check-module-order.sh <sarvik folder> <module>... (lowest first)
set -euo pipefail

root="$1"
shift
declare -A rank=()
i=0
for m in "$@"; do
  rank[$m]=$i
  i=$((i + 1))
done

failures=0
fail() {
  echo "module order: $*" >&2
  failures=$((failures + 1))
}

for base in "$root/include/sarvik" "$root/src" "$root/tests"; do
  [ -d "$base" ] || continue
  for dir in "$base"/*/; do
    [ -d "$dir" ] || continue
    m=$(basename "$dir")
    if [ -z "${rank[$m]+x}" ]; then
      fail "${dir#"$root"/} is not a module of the list ($*)"
      continue
    fi
    while IFS= read -r file; do
      while IFS= read -r target; do
        # "sarvik/<m>/x.hpp" (public) or "<m>/x.hpp" (a module's internal header).
        path="${target#sarvik/}"
        if [ "$path" != "$target" ] && [[ "$path" != */* ]]; then
          [ -f "$root/include/sarvik/$path" ] && fail "${file#"$root"/} ($m) includes the top-level face \"$target\""
          continue
        fi
        other="${path%%/*}"
        [ "$other" = "$path" ] && continue
        [ -z "${rank[$other]+x}" ] && continue   # another package, or a file of the same folder
        if [ "$path" = "$target" ] && [ ! -e "$root/src/$path" ] && [ ! -e "$root/tests/$path" ]; then
          continue                               # not one of ours
        fi
        if [ "${rank[$other]}" -gt "${rank[$m]}" ]; then
          fail "${file#"$root"/} ($m) includes \"$target\" of $other, which comes after $m"
        fi
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$dir" -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' \))
  done
done

if [ "$failures" -gt 0 ]; then
  echo "module order: $failures upward include(s); the order is: $*" >&2
  exit 1
fi
echo "module order: ok ($*)"
