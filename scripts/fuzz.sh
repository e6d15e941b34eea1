#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer by the "fuzz" preset), each for a while, on a
# corpus kept in build/fuzz/corpus/<target>/ between runs. Seeds: the web
# pages of ../shared/bench-data when it is there, and a few written here.
# A crash stops that target and leaves its input in build/fuzz/ as
# crash-<sha1>; the script ends non-zero when any target crashed.
#
# Usage: scripts/fuzz.sh [--seconds N] [--max-len N] [target...]
#   --seconds N  time per target (default 300)
#   --max-len N  longest input libFuzzer makes, in bytes (default 1048576;
#                smaller inputs run many times faster through web_page)
#   target       web_page, url_text or dbus_value (default: all of fuzz/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=300
max_len=1048576
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --max-len) max_len=$2; shift 2 ;;
    *) break ;;
  esac
done
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

scripts/deps.sh fuzz >&2
cmake --preset fuzz >&2
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}" >&2

out=build/fuzz
seed() {  # seed TARGET NAME TEXT
  mkdir -p "$out/seeds/$1"
  printf '%s' "$3" > "$out/seeds/$1/$2"
}
# web_page: the first byte picks the Content-Type, the rest is the body.
pages=$root/../shared/bench-data/extraction/html
if [ -d "$pages" ] && [ ! -d "$out/seeds/web_page" ]; then
  mkdir -p "$out/seeds/web_page"
  n=0
  for page in "$pages"/*.html.gz; do
    { printf '\x02'; gzip -dc "$page"; } > "$out/seeds/web_page/$(basename "$page" .html.gz)"
    n=$((n + 1))
  done
  echo "== $n pages from bench-data as seeds" >&2
fi
seed web_page small $'\x01<html><head><base href="/s/"></head><body><article><p>Text, with <a href="../x">a link</a>.</p></article>'
# Shapes that cost: list starts no long holds, a tag of many attributes,
# many elements, deep nesting.
seed web_page ol-start $'\x01<article><ol start="12345678901234567890"><li>a</li></ol><ol start="-9223372036854775808"><li>b</li></ol><ol start="999999999"><li>c</li><li>d</li></ol></article>'
seed web_page attributes "$(printf '\001<div'; for i in $(seq 1 2000); do printf ' a%d=v' "$i"; done; printf '>text</div><svg><g'; for i in $(seq 1 300); do printf ' b%d' "$i"; done; printf '/></svg>')"
seed web_page elements "$(printf '\001<body>'; for i in $(seq 1 5000); do printf '<p>w%d' "$i"; done)"
seed web_page nesting "$(printf '\001'; for i in $(seq 1 3000); do printf '<div><span>'; done; printf 'deep')"
# url_text: base address, line feed, reference.
seed url_text relative $'http://a/b/c/d;p?q\n../../g?y#s'
seed url_text download $'https://ex.org/dir/\n//[::1]/f/archive.tar.gz;type=a?q#f'
# dbus_value: D-Bus type, line feed, JSON value.
i=0
for case in 's\n"x"' 'a{sv}\n{"a":1,"b":"c"}' '(ibs)\n[1,true,"s"]' 'ay\n[1,2,255]' 'o\n"/a/b"' \
            'v\n1.5' 'as\n["x","y"]' 't\n18446744073709551615' 'n\n-5' 'g\n"a{sv}"' \
            'a{s(ii)}\n{"k":[1,2]}' 'aav\n[[1,"x"]]' 'h\n0' 'd\n1e308' 'q\n65535'; do
  seed dbus_value "case$i" "$(printf "$case")"
  i=$((i + 1))
done

status=0
for target in "${targets[@]}"; do
  corpus=$out/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s" >&2
  log=$out/fuzz_$target.log
  if (cd "$out" && ./fuzz_"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
        -max_len="$max_len" -print_final_stats=1 "corpus/$target" "seeds/$target") >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" | tail -n 2 >&2
  else
    echo "FAIL: fuzz_$target stopped; see $log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -n 20 "$log" >&2
    status=1
  fi
  echo "   corpus: $(ls "$corpus" | wc -l) inputs" >&2
done
exit $status
