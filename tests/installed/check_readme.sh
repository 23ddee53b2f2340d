#!/usr/bin/env bash
# The README's commands, as written, against the installed tree: every code
# block of README.md (indented or fenced) runs as a shell script of its own,
# in one scratch folder, in README order, so that a later block finds the
# files an earlier one made.  A block that is not meant to be run (a
# synopsis, a file's text, a source-tree build CI runs elsewhere, a command
# that needs a board) carries an HTML comment just before it, which a reader
# of the rendered page never sees:
#   <!-- readme-check: skip, REASON -->   not run, REASON printed
#   <!-- readme-check: file PATH -->      saved as PATH (~ is $HOME), not run
# A block whose lines start with "$ " shows a session: each command must
# print the lines shown after it (see run_transcript).
# The user's setting is the installed tree's: its bin folder first on the
# PATH, the word PREFIX in a command standing for the prefix and python3.X
# for this machine's Python.  The README's programs are the shared COFF
# samples, copied in under their names; without the samples a block that
# names a program is skipped with a message, with them a program that is no
# sample fails the block.
set -euo pipefail
if [ -n "${HOST_CFLAGS:-}" ]; then
  # A reader installs a plain build: the README's own cc and python3 lines
  # cannot load a sanitized library without its runtime preloaded.
  echo "a sanitized build ($HOST_CFLAGS): the README's commands are for a plain one, skipped"
  exit 77
fi
readme=$SOURCE_DIR/../../README.md
samples=$SOURCE_DIR/../../../shared/coff-samples
blocks=$WORK/readme-blocks
mkdir -p "$blocks" run home
cd run

# The blocks, one file each (NNNN-LINE.sh), the marker before it, if any,
# in NNNN-LINE.mark.  Indented blocks start after a blank line; a blank line
# inside one does not end it.  A fence may be indented (in a list item): its
# indentation is taken off its lines.
awk -v out="$blocks" '
  function begin(kind) { n++; name = sprintf("%s/%04d-%d", out, n, NR); file = name ".sh"
                         printf "" > file
                         if (mark != "") print mark > (name ".mark")
                         mark = ""; block = kind }
  function finish() { if (block) close(file); block = "" }
  block == "fence" && $0 ~ "^" indent "```" { finish(); blank = 0; next }
  block == "fence" { line = $0; sub("^" indent, "", line); print line > file; next }
  block == "indent" && /^    / { sub(/^    /, ""); print > file; next }
  block == "indent" && /^[ \t]*$/ { print "" > file; next }
  block == "indent" { finish() }
  /^ *```/ { indent = $0; sub(/```.*/, "", indent); begin("fence"); next }
  /^    / && blank { begin("indent"); sub(/^    /, ""); print > file; next }
  /^<!-- readme-check:.*-->$/ { mark = $0; sub(/^<!-- readme-check: */, "", mark)
                                sub(/ *-->$/, "", mark); blank = 0; next }
  { blank = ($0 ~ /^[ \t]*$/); if (!blank) mark = "" }
' "$readme"

if [ -d "$samples" ]; then
  find "$samples" -name '*.out' -exec cp {} . \;
else
  echo "no COFF samples at $samples: the blocks that name one are skipped"
fi
export HOME=$WORK/home PATH=$PREFIX/bin:$PATH
unset XDG_CONFIG_HOME TALVEC_DEVICE_DIR TALVEC_PORT_DRIVER TALVEC_VARIANT TALVEC_DEVICE TALVEC_BAUD
python=$(python3 -c 'import sys; print("python3.%d" % sys.version_info[1])' 2> /dev/null || echo python3)

# A file the README shows (a configuration) is there from the start, as for
# a reader who has made it before trying the commands that use it.
for mark in "$blocks"/*.mark; do
  case $(cat "$mark") in
    "file "*)
      path=$(cat "$mark")
      path=${path#file }
      path=${path/#\~/$HOME}
      mkdir -p "$(dirname "$path")"
      cp "${mark%.mark}.sh" "$path"
      echo "file $path"
      ;;
  esac
done

# An awk program for WANT OUT: the first line of WANT that OUT lacks, OUT
# read after the lines it had before; "..." within a line stands for any
# text, trailing blanks do not count.
fits=$WORK/fits.awk
cat > "$fits" << 'AWK'
function fits(line, want,    parts, n, k, at, pos, tail) {
  if (index(want, "...") == 0) return line == want
  n = split(want, parts, /\.\.\./)
  pos = 1
  for (k = 1; k < n; k++) {
    if (parts[k] == "") continue
    at = index(substr(line, pos), parts[k])
    if (at == 0 || (k == 1 && at != 1)) return 0
    pos += at - 1 + length(parts[k])
  }
  if (parts[n] == "") return 1
  tail = length(line) - length(parts[n]) + 1
  return tail >= pos && substr(line, tail) == parts[n]
}
FILENAME == ARGV[1] { want[++w] = $0; next }
{ sub(/[ \t]+$/, "") }
i < w && fits($0, want[i + 1]) { i++ }
END { if (i < w) print want[i + 1] }
AWK

# run_script FILE: a block of commands, run as a script; its output goes to
# FILE.log.
run_script() { timeout 120 bash -euo pipefail "$1" > "$1.log" 2>&1; }

# run_transcript FILE: a block that shows a session, "$ COMMAND" lines each
# followed by what the command prints ("..." for lines left out) or, after
# a "talvec> " prompt, what is typed into the command's session.  Each
# command must succeed and print the lines shown, in that order (others
# may come between them).  Its output goes to FILE.log.
run_transcript() {
  local file=$1 parts=$1.parts part
  mkdir -p "$parts"
  awk -v dir="$parts" '
    /^\$ / { n++; print substr($0, 3) > sprintf("%s/%04d.cmd", dir, n); next }
    n && /^talvec> / { print substr($0, 9) > sprintf("%s/%04d.in", dir, n); next }
    n && !/^\.\.\.$/ && !/^[ \t]*$/ { sub(/[ \t]+$/, ""); print > sprintf("%s/%04d.want", dir, n) }
  ' "$file"
  : > "$file.log"
  for part in "$parts"/*.cmd; do
    part=${part%.cmd}
    [ -f "$part.in" ] || : > "$part.in"
    [ -f "$part.want" ] || : > "$part.want"
    echo "\$ $(cat "$part.cmd")" >> "$file.log"
    timeout 120 bash -euo pipefail "$part.cmd" < "$part.in" > "$part.out" 2>&1 ||
      { cat "$part.out" >> "$file.log"; return 1; }
    cat "$part.out" >> "$file.log"
    # The first line shown that the output lacks (after those before it).
    missing=$(awk -f "$fits" "$part.want" "$part.out")
    if [ -n "$missing" ]; then
      echo "(the output lacks the README's line: $missing)" >> "$file.log"
      return 1
    fi
  done
}

ran=0 skipped=0 failed=0
for script in "$blocks"/*.sh; do
  at=${script##*-}
  at=README.md:${at%.sh}
  mark=
  [ -f "${script%.sh}.mark" ] && mark=$(cat "${script%.sh}.mark")
  case $mark in
    "skip, "*)
      echo "skip $at: ${mark#skip, }"
      skipped=$((skipped + 1))
      continue
      ;;
    "file "*) continue ;;
    "") ;;
    *)
      echo "FAIL $at: unknown marker '$mark'"
      failed=$((failed + 1))
      continue
      ;;
  esac
  missing=
  while read -r program; do
    [ -f "$program" ] || missing="$missing $program"
  done < <(grep -oE '\b[A-Za-z0-9_]+\.out\b' "$script" | sort -u || true)
  if [ -n "$missing" ] && [ -d "$samples" ]; then
    echo "FAIL $at: no program$missing: not a sample, and no block before made it"
    failed=$((failed + 1))
    continue
  elif [ -n "$missing" ]; then
    echo "skip $at: no sample$missing here"
    skipped=$((skipped + 1))
    continue
  fi
  # PREFIX (not $PREFIX, a shell variable the block may use) is the prefix.
  sed -E -e "s#(^|[^\$A-Za-z_])PREFIX#\1$PREFIX#g" -e "s#python3\.X#$python#g" "$script" \
    > "$script.run"
  echo "run  $at:"
  sed 's/^/    /' "$script.run"
  if grep -q '^\$ ' "$script.run"; then
    run=run_transcript
  else
    run=run_script
  fi
  if "$run" "$script.run"; then
    ran=$((ran + 1))
  else
    echo "FAIL $at: exit $?, its output:"
    sed 's/^/    /' "$script.run.log"
    failed=$((failed + 1))
  fi
done
echo "README blocks: $ran ran, $skipped skipped, $failed failed"
[ "$failed" -eq 0 ] && [ "$ran" -gt 0 ]
