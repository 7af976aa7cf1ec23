#!/usr/bin/env bash
# Rewrites the Performance table of README.md from a run of tools/bench.sh: the rows as the
# programs printed them, in the order of the run, and under them the commit and date of the run
# and the notes of the file's header ("# note: ..."). Only the part between the two bench-table
# markers changes. Usage: tools/bench-table.sh [raw file, docs/bench/last-run.txt by default]
set -euo pipefail
cd "$(dirname "$0")/.."
raw=${1:-docs/bench/last-run.txt}
readme=README.md
begin='<!-- bench table: generated from docs/bench/last-run.txt by tools/bench-table.sh -->'
end='<!-- end of bench table -->'

fail() {
    echo "bench-table.sh: $*" >&2
    exit 1
}
[ -f "$raw" ] || fail "no $raw (tools/bench.sh writes it)"
[ "$(grep -cxF "$begin" "$readme")" -eq 1 ] && [ "$(grep -cxF "$end" "$readme")" -eq 1 ] ||
    fail "$readme needs each bench-table marker once"
commit=$(sed -n 's/^# commit: //p' "$raw" | head -n 1)
date=$(sed -n 's/^# date: //p' "$raw" | head -n 1)
[ -n "$commit" ] && [ -n "$date" ] || fail "$raw has no commit or date in its header"
# The header row, should a run print it, is not a figure.
rows=$(grep '^| ' "$raw" | grep -v '^| figure | measured | goal | met? |$' || true)
[ -n "$rows" ] || fail "$raw has no rows"

table=$(mktemp)
trap 'rm -f "$table" "$readme.new"' EXIT
{
    echo "$begin"
    echo "| figure | measured | goal | met? |"
    echo "|---|---|---|---|"
    echo "$rows"
    echo
    echo "Measured on commit \`$commit\`, $date; the run's whole output is in \`$raw\`."
    sed -n 's/^# note: //p' "$raw" | while IFS= read -r note; do
        echo
        echo "$note"
    done
    echo "$end"
} >"$table"
awk -v table="$table" -v begin="$begin" -v end="$end" '
    $0 == begin { while ((getline line < table) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0; next }
    !skipping { print }
' "$readme" >"$readme.new"
mv "$readme.new" "$readme"
