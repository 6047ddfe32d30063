#!/bin/sh
# What ships. `install_test.sh install BUILD`: an install into a scratch prefix holds exactly the
# program, its manual page, the copyright and the changelog, and the program runs.
# `install_test.sh package BUILD`: the .deb holds the same files under /usr and lintian's override
# besides, depends on libc6 as dpkg-shlibdeps works it out, the program in it runs, and packaging
# again, a moment later, gives the same bytes. Without a tool it needs, packaging fails, and names
# the package to install. Last, lintian finds no error, no warning and, info included, no
# hardening tag that is not overridden. Needs dpkg-deb, dpkg-shlibdeps and lintian; without them,
# skipped (77).
set -eu
mode=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

installed='bin/pair_report
share/doc/pair-report/changelog.gz
share/doc/pair-report/copyright
share/man/man1/pair_report.1.gz'
packaged=$(printf '%s\nshare/lintian/overrides/pair-report\n' "$installed" | sort)

expect_runs() { # the program at $1 (through PAIR_REPORT_STARTER, an emulator, when set)
  echo bookkeeper | ${PAIR_REPORT_STARTER:-} "$1" >"$scratch/lines" ||
    { echo "$1 exits $?"; exit 1; }
  printf 'o\nk\nke\n' | cmp -s - "$scratch/lines" ||
    { echo "$1 does not run right:"; cat "$scratch/lines"; exit 1; }
}

case $mode in
install)
  cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
  (cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort) >"$scratch/installed"
  echo "$installed" | diff - "$scratch/installed"
  expect_runs "$scratch/prefix/bin/pair_report"
  echo "installed: $(tr '\n' ' ' <"$scratch/installed")"
  ;;
package)
  for tool in dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  for again in package repackage; do
    [ $again = package ] || sleep 1 # a second later: archives that keep the time would differ
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/$again" >/dev/null)
  done
  deb=$(ls "$scratch"/package/*.deb)
  cmp "$deb" "$scratch"/repackage/*.deb
  dpkg-deb --contents "$deb" >"$scratch/contents"
  awk '$1 !~ /^d/ {print $NF}' "$scratch/contents" | sed 's|^\./usr/||' | sort >"$scratch/packaged"
  echo "$packaged" | diff - "$scratch/packaged"
  dpkg-deb --field "$deb" Package Version Depends
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "$depends" | grep -Eq '(^|, )libc6( |,|$)' || { echo "no dependency on libc6"; exit 1; }
  dpkg-deb --extract "$deb" "$scratch/root"
  expect_runs "$scratch/root/usr/bin/pair_report"
  echo "packaged twice, byte for byte the same: $(basename "$deb")"
  # dpkg-shlibdeps missing, as cpack's Debian generator would find it; then, outside a git
  # checkout with no date given, dpkg-parsechangelog missing from the path.
  mkdir "$scratch/source" "$scratch/path"
  cp -R "$(dirname "$0")/../doc" "$scratch/source/"
  for tool in /usr/bin/* /bin/*; do ln -sf "$tool" "$scratch/path/"; done
  rm "$scratch/path/dpkg-parsechangelog"
  for missing in shlibdeps parsechangelog; do
    if [ $missing = shlibdeps ]; then
      set -- -D SHLIBDEPS_EXECUTABLE=
    else
      set -- -D CPACK_PAIR_REPORT_SOURCE_DIR="$scratch/source"
    fi
    if (cd "$scratch" && env -u SOURCE_DATE_EPOCH PATH="$scratch/path" cpack -G DEB \
          --config "$build/CPackConfig.cmake" -B "$scratch/$missing" "$@" >"$scratch/log" 2>&1); then
      echo "packaged without dpkg-$missing"; exit 1
    fi
    grep -q 'install dpkg-dev' "$scratch/log" || { cat "$scratch/log"; exit 1; }
    if ls "$scratch/$missing"/*.deb 2>/dev/null; then echo "refused, yet packaged"; exit 1; fi
    echo "without dpkg-$missing: refused, naming dpkg-dev"
  done
  command -v lintian >/dev/null || { echo "skipped: lintian is not installed"; exit 77; }
  lintian --fail-on error,warning --display-info "$deb" >"$scratch/lintian" 2>&1 ||
    { cat "$scratch/lintian"; echo "lintian fails the package"; exit 1; }
  cat "$scratch/lintian"
  if grep -q hardening "$scratch/lintian"; then
    echo "a hardening tag not overridden, or an override unused"; exit 1
  fi
  echo "lintian: no error, no warning, no hardening tag but the one overridden"
  ;;
esac
