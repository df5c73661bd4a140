#!/usr/bin/env bash
# Fails when an include under src/ points up the layers:
#   core, platform < api, catalog, oauth, ingest, upload < lib < commands, data < lib/shell < main.cpp
# Usage: check_sources.sh SRC_DIR [FILE INCLUDE]  (the second form checks a copy
# of SRC_DIR with `#include "INCLUDE"` added to FILE, to prove the check bites).
set -euo pipefail
src=$1
if [ $# -eq 3 ]; then
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  cp -r "$src/." "$copy/"
  printf '#include "%s"\n' "$3" >> "$copy/$2"
  src=$copy
fi

# Sets `rank` for a path under src/; a function, not a subshell, so the whole
# tree is checked without a process per include.
set_rank() {
  case $1 in
    main.cpp) rank=5 ;;
    lib/shell/*) rank=4 ;;
    commands/* | data/*) rank=3 ;;
    lib/*) rank=2 ;;
    api/* | catalog/* | oauth/* | ingest/* | upload/*) rank=1 ;;
    *) rank=0 ;;  # core/, platform/ and generated headers
  esac
}

status=0
cd "$src"
while IFS=: read -r file line text; do
  file=${file#./}
  [[ $text =~ \"([^\"]+)\" ]] || continue
  target=${BASH_REMATCH[1]}
  set_rank "$target"; above=$rank
  set_rank "$file"
  if [ "$above" -gt "$rank" ]; then
    echo "$file:$line: includes \"$target\", a layer above it" >&2
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.cpp' --include='*.hpp' --include='*.h' .)

while IFS= read -r hit; do
  echo "$hit: reads or waits on the time directly; use runtime::SteadyClock" >&2
  status=1
done < <(grep -rnE 'steady_clock::now|this_thread::sleep_(for|until)' --include='*.cpp' --include='*.hpp' . |
         grep -v '^\./platform/runtime/clock\.cpp:' || true)
exit $status
