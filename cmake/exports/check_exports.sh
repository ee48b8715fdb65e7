#!/usr/bin/env bash
# check_exports.sh LIBRARY ALLOWED_LIST
# Lists the dynamic symbols LIBRARY defines (nm -DC --defined-only) and fails
# when one of them matches no pattern of ALLOWED_LIST, or when a pattern
# marked as required matches none of them.
#
# ALLOWED_LIST: one extended regular expression per line, matched against
# the whole demangled name; "#" starts a comment line. A line starting with
# "+ " is a required pattern: at least one symbol must match it.
set -euo pipefail
library=$1
list=$2

symbols=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
if [[ -z $symbols ]]; then
  echo "$library: exports nothing" >&2
  exit 1
fi
patterns=$(grep -v -e '^#' -e '^[[:space:]]*$' "$list" | sed 's/^+ //')

status=0
leaks=$(grep -v -x -E -f <(printf '%s\n' "$patterns") <<<"$symbols" || true)
if [[ -n $leaks ]]; then
  echo "$library exports symbols outside its API ($list):" >&2
  sed 's/^/  /' <<<"$leaks" >&2
  status=1
fi
while IFS= read -r required; do
  if ! grep -q -x -E -e "$required" <<<"$symbols"; then
    echo "$library does not export the API symbol /$required/" >&2
    status=1
  fi
done < <(grep '^+ ' "$list" | sed 's/^+ //')
count=$(wc -l <<<"$symbols")
[[ $status -eq 0 ]] && echo "$library: $count exported symbols, all in $list"
exit "$status"
