#!/usr/bin/env bash
# Every report of every area (from a snapshot with data in every layer, an
# empty one and one of hostile outside texts) is valid HTML to the Nu Html
# Checker and opens in headless chromium without a console error; hostile
# texts never become markup. The global report's screenshot is kept in
# $VELNORA_BUILD_DIR/report-screens/ for a person to look at.
set -euo pipefail
build=${VELNORA_BUILD_DIR:?}
root=${VELNORA_SOURCE_DIR:?}
modules=${VELNORA_NPM_DIR:-$build/npm-tools}/node_modules
skip() { echo "SKIP: $*"; exit 77; }
for tool in java node /usr/bin/chromium; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done
[[ -f $modules/vnu-jar/build/dist/vnu.jar && -d $modules/playwright-core ]] ||
  skip "vnu-jar and playwright-core are not installed (scripts/install-npm-test-tools.sh)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/analysis_report_samples" "$work"
reports=("$work"/*.html)
[[ ${#reports[@]} -eq 15 ]] || { echo "FAIL: ${#reports[@]} reports written, expected 15"; exit 1; }

# Zero errors (warnings are not errors: --errors-only).
if ! java -jar "$modules/vnu-jar/build/dist/vnu.jar" --errors-only --format text "${reports[@]}" >"$work/vnu.txt" 2>&1; then
  cat "$work/vnu.txt"
  echo "FAIL: the Nu Html Checker found errors"
  exit 1
fi

hostile=$(cat "$work/hostile.txt")
mkdir -p "$build/report-screens"
node "$root/tests/analysis/report_browser_check.js" "$modules" "$hostile" "$build/report-screens/relatorio_global.png" \
  "${reports[@]}"
echo OK
