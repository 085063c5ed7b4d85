#!/usr/bin/env bash
# check-cef-imports.sh <module> <libcef.def>: the module imports libcef.dll, and from it only functions that
# the distribution's libcef.def lists, each by name. Prints what is wrong and fails.
set -euo pipefail
module=$1
def=$2

# objdump prints each imported DLL as "DLL Name: <dll>", a header line, then one line per import
# ("<vma> <hint> <name>"; an import by ordinal alone has no name) up to a blank line.
imports=$(x86_64-w64-mingw32-objdump -p "$module" | awk '
  /DLL Name:/ { dll = tolower($3); getline; next }
  /^[[:space:]]*$/ { dll = "" }
  dll == "libcef.dll" { print (NF >= 3 ? $3 : "<ordinal " $2 ">") }')
if [ -z "$imports" ]; then
  echo "check-cef-imports: $(basename "$module") imports nothing from libcef.dll" >&2
  exit 1
fi

# The def's exports: the lines after EXPORTS, each a name perhaps followed by an ordinal or attributes.
exports=$(awk '/^EXPORTS/ { on = 1; next } on && NF { print $1 }' "$def" | sort -u)
unknown=$(comm -23 <(sort -u <<<"$imports") <(echo "$exports"))
if [ -n "$unknown" ]; then
  echo "check-cef-imports: $(basename "$module") imports from libcef.dll what $def does not list:" >&2
  sed 's/^/    /' <<<"$unknown" >&2
  exit 1
fi
echo "check-cef-imports: $(basename "$module") imports $(wc -l <<<"$imports") functions of libcef.dll, all in $(basename "$def")"
