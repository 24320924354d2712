#!/bin/sh
# Writes the manual page of one program of the suite.
#   manpage.sh PROGRAM NAME DESCRIPTION README DOCPATH OUT [HELP2MAN]
# With help2man, the page is made from the program's own --help and
# --version. A program that does not answer them (or no help2man) gets a
# page made from its README instead, so the build never stops here.
set -u
prog=$1 name=$2 desc=$3 readme=$4 docpath=$5 out=$6 h2m=${7:-}

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT

printf '[SEE ALSO]\nThe full description of %s: %s under the installation prefix\n(share/doc/tamre/README.md for the whole suite).\n' \
  "$name" "$docpath" > "$scratch/include"

# True when the program answers --help and --version with status 0, the
# version as "name version". Run in a scratch folder with no input: a program
# that takes --help for a file name must neither wait nor leave files behind.
answers() {
  (cd "$scratch" && timeout 30 "$prog" --help < /dev/null > help.txt 2>&1) || return 1
  (cd "$scratch" && timeout 30 "$prog" --version < /dev/null > version.txt 2>&1) || return 1
  [ -s "$scratch/help.txt" ] && head -n 1 "$scratch/version.txt" | grep -q "^$name "
}

if [ -n "$h2m" ] && answers; then
  if (cd "$scratch" && timeout 60 "$h2m" --no-info --name="$desc" --include="$scratch/include" \
        --output="$scratch/page" "$prog" < /dev/null > "$scratch/h2m.log" 2>&1); then
    mv "$scratch/page" "$out"
    exit 0
  fi
  echo "manpage: help2man failed on $name: its page is made from $(basename "$readme")"
elif [ -n "$h2m" ]; then
  echo "manpage: $name does not answer --help/--version yet: its page is made from $(basename "$readme")"
else
  echo "manpage: help2man not found: the page of $name is made from $(basename "$readme")"
fi

# The README as roff: headings become sections, code blocks and tables stay
# as they are, list items become tagged paragraphs.
{
  printf '.TH %s 1 "" "TAMRE" "TAMRE SAR processing suite"\n' "$(echo "$name" | tr '[:lower:]' '[:upper:]')"
  printf '.SH NAME\n%s \\- %s\n.SH DESCRIPTION\n' "$name" "$desc"
  awk '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      if (s ~ /^[.\x27]/) s = "\\&" s
      return s
    }
    function plain(s) {
      gsub(/\*\*/, "", s)
      gsub(/`/, "", s)
      return esc(s)
    }
    function endTable() { if (table) { print ".fi"; table = 0 } }
    NR == 1 && /^# / { next }
    /^```/ {
      endTable()
      if (code) { print ".fi"; code = 0 } else { print ".nf"; code = 1 }
      next
    }
    code { print esc($0); next }
    /^\|/ {
      if ($0 ~ /^\|[ :|-]+\|?$/) next
      if (!table) { print ".nf"; table = 1 }
      line = $0
      sub(/^\| */, "", line); sub(/ *\|$/, "", line)
      gsub(/ *\| */, "  |  ", line)
      print plain(line)
      next
    }
    { endTable() }
    /^#+ / {
      level = index($0, " ") - 1
      title = substr($0, level + 2)
      if (level <= 2) print ".SH \"" toupper(plain(title)) "\""
      else print ".SS \"" plain(title) "\""
      next
    }
    /^[ \t]*$/ { print ".PP"; next }
    /^[-*] / { print ".IP \\(bu 2"; print plain(substr($0, 3)); next }
    { print plain($0) }
    END { endTable(); if (code) print ".fi" }
  ' "$readme"
  printf '.SH "SEE ALSO"\nThis page is %s as installed under share/doc/tamre.\n' "$docpath"
} > "$scratch/page" || exit 1
mv "$scratch/page" "$out"
