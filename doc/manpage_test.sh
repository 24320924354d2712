#!/bin/sh
# Checks both ways manpage.sh makes a page:
#   manpage_test.sh MANPAGE_SH README HELP2MAN [PROGRAM NAME]
# A program that does not answer --help gets a page made from the README; a
# program that answers (when given, with help2man) gets help2man's page.
set -u
script=$1 readme=$2 h2m=$3 prog=${4:-} name=${5:-}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Takes --help for a file name, like programs from before the convention.
printf '#!/bin/sh\necho "ERROR - command file $1 not found!"\nexit 1\n' > "$dir/oldprog"
chmod +x "$dir/oldprog"
sh "$script" "$dir/oldprog" oldprog "an old program" "$readme" share/doc/tamre/x/README.md "$dir/old.1" "$h2m" \
  > "$dir/log" || fail "manpage.sh failed on a program without --help"
grep -q "does not answer --help\|help2man not found" "$dir/log" || fail "no message about the README page"
grep -q '^\.TH OLDPROG 1' "$dir/old.1" || fail "no title line"
grep -q '^oldprog \\- an old program$' "$dir/old.1" || fail "no NAME line"
grep -q '^\.SH "' "$dir/old.1" || fail "no section from the README's headings"
grep -q '^\.nf$' "$dir/old.1" || fail "no preformatted block from the README"
[ "$(grep -c '^\.nf$' "$dir/old.1")" = "$(grep -c '^\.fi$' "$dir/old.1")" ] || fail "unbalanced .nf/.fi"
if command -v groff > /dev/null; then
  groff -k -man -Tutf8 -ww -z "$dir/old.1" 2> "$dir/groff" || fail "groff failed"
  [ -s "$dir/groff" ] && fail "groff warns: $(head -3 "$dir/groff")"
fi

if [ -n "$prog" ] && [ -n "$h2m" ]; then
  sh "$script" "$prog" "$name" "a program" "$readme" share/doc/tamre/x/README.md "$dir/new.1" "$h2m" \
    > "$dir/log2" || fail "manpage.sh failed on $name"
  [ -s "$dir/log2" ] && fail "unexpected message: $(cat "$dir/log2")"
  grep -q "help2man" "$dir/new.1" || fail "the page of $name is not help2man's"
  grep -q "share/doc/tamre/x/README.md" "$dir/new.1" || fail "no SEE ALSO in the page of $name"
fi
echo "manpage pages: ok"
