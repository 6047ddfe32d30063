#!/bin/sh
# `manual_page_test.sh PAGE PROGRAM`: the manual page renders without a single warning, fits a
# terminal 60 columns wide, and each of its examples prints what the page says, run with PROGRAM
# (through PAIR_REPORT_STARTER, an emulator, when set). Needs groff; without it, skipped (77).
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
warnings=$(groff -man -Tutf8 -ww -z "$1" 2>&1) || { echo "$warnings"; echo "groff fails"; exit 1; }
test -z "$warnings" || { echo "$warnings"; exit 1; }
page=$(groff -man -Tascii -rLL=60n -rLT=60n "$1" | sed 's/.\x08//g') || { echo "groff fails"; exit 1; }
wide=$(printf '%s\n' "$page" | awk 'length($0) > 60')
test -z "$wide" || { echo "wider than 60 columns:"; echo "$wide"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${PAIR_REPORT_STARTER:-}" "$2" >"$scratch/pair_report"
chmod +x "$scratch/pair_report"
examples=0
check_example() { # the command in $scratch/command prints $scratch/expected
  [ -s "$scratch/command" ] || return 0
  PATH="$scratch:$PATH" sh "$scratch/command" >"$scratch/got" 2>&1
  cmp -s "$scratch/got" "$scratch/expected" || {
    printf 'the example %s prints:\n' "$(cat "$scratch/command")"; cat "$scratch/got"; exit 1; }
  examples=$((examples + 1))
}
: >"$scratch/command"
# The EXAMPLES section, up to its first blank line: "$ command", then what it prints.
printf '%s\n' "$page" | sed -n '/^EXAMPLES$/,/^$/p' | sed -e '1d' -e '/^$/d' -e 's/^ *//' \
  >"$scratch/examples"
while IFS= read -r line; do
  case $line in
  '$ '*)
    check_example
    printf '%s\n' "${line#'$ '}" >"$scratch/command"
    : >"$scratch/expected"
    ;;
  *) printf '%s\n' "$line" >>"$scratch/expected" ;;
  esac
done <"$scratch/examples"
check_example
[ "$examples" -ge 3 ] || { echo "only $examples examples found in the page"; exit 1; }
echo "$examples examples print what the page says"
