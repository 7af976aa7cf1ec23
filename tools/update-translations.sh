#!/usr/bin/env bash
# Brings translations/*.ts up to date with the texts in the code (Chinese is the source
# language). Translate what it marks "unfinished" (Qt Linguist, or by hand), then build: the
# build turns each .ts into the .qm the program loads.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
for ts in translations/kestrin-box_*.ts; do
    "$lupdate" -silent -I . ui app audio -ts "$ts" -source-language zh_CN -no-obsolete
done
grep -c 'type="unfinished"' translations/kestrin-box_*.ts || true
