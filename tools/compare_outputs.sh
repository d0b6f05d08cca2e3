#!/usr/bin/env bash
# Runs two builds of tuvero on the same cases and compares everything they
# leave behind byte for byte: the folder tree, every file, stdout, stderr and
# the exit status. A refactor that claims to change nothing must pass this.
#   tools/compare_outputs.sh [--old-args FOR=ARGS]... OLD_BIN NEW_BIN [CORPUS_DIR]
# Cases: the repo's examples/ (forward with several option sets, the WAD
# listing and its lumps, error paths, a round trip) and every module of the
# corpus (default: shared/corpus beside the repo, or $TUVERO_CORPUS_DIR),
# converted backward (as played, the default, and pattern by pattern, -s)
# and each DMM it writes converted forward again.
# --old-args FOR=ARGS gives OLD_BIN its own options in the corpus cases of
# modules both builds convert backward (.xm, .mod): where NEW_BIN runs with
# the options FOR (blank-separated; empty for the
# default case), OLD_BIN runs with ARGS instead. The echo lines of options
# that only one side gets are left out of that side's console text. For a
# build from before -s was the choice and as played the default:
#   --old-args '=-p' --old-args '-s='
# Made-up DMI names (DMIU + two digits) are masked as DMIU## in file names,
# console text and file contents before comparing: builds before the digits
# came from the DMI's bytes drew them at random. In the line that
# lists where instruments were looked for, the program's own folder reads
# <program>/ and backslashes read as slashes (a Windows build beside a Linux
# one, or two builds in two folders).
# Exit status: 0 no difference, 1 differences, 2 usage or setup error.
# TUVERO_CMP_TIMEOUT (seconds, default 60) bounds each single run.
# Both builds also look for DMIs beside themselves: keep their folders free
# of DMI files, or the cases without instruments compare different setups.
set -uo pipefail

usage() {
  echo "usage: $0 [--old-args FOR=ARGS]... OLD_BIN NEW_BIN [CORPUS_DIR]" >&2
  echo "  --old-args: in the corpus cases, OLD_BIN runs with ARGS where NEW_BIN runs with FOR" >&2
  echo "  CORPUS_DIR defaults to \$TUVERO_CORPUS_DIR, then shared/corpus beside the repo" >&2
  exit 2
}

# Absolute path, so the binaries still resolve from inside a scratch folder.
absolute_bin() {
  local bin=$1
  if [[ $bin != */* ]]; then
    bin=$(command -v -- "$bin") || return 1
  fi
  [[ -f $bin && -x $bin ]] || return 1
  printf '%s/%s\n' "$(cd "$(dirname -- "$bin")" && pwd)" "$(basename -- "$bin")"
}

declare -A old_args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help) usage ;;
    --old-args)
      [[ $# -ge 2 && $2 == *=* ]] || usage
      # Keyed with a prefix: bash has no empty key.
      old_args[k${2%%=*}]=${2#*=}
      shift 2
      ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -eq 2 || $# -eq 3 ]] || usage
OLD_BIN=$(absolute_bin "$1") || { echo "$0: not an executable: $1" >&2; exit 2; }
NEW_BIN=$(absolute_bin "$2") || { echo "$0: not an executable: $2" >&2; exit 2; }

script_dir=$(cd "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname -- "$script_dir")
examples=$repo/examples
[[ -f $examples/demo.dmm && -f $examples/demo.wad ]] || { echo "$0: no examples in $examples" >&2; exit 2; }

corpus_given=1
if [[ $# -eq 3 ]]; then
  corpus=$3
elif [[ -n ${TUVERO_CORPUS_DIR:-} ]]; then
  corpus=$TUVERO_CORPUS_DIR
else
  corpus=$repo/../shared/corpus
  corpus_given=0
fi
if [[ ! -d $corpus ]]; then
  if [[ $corpus_given -eq 1 ]]; then
    echo "$0: no corpus folder: $corpus" >&2
    exit 2
  fi
  echo "note: no corpus at $corpus, corpus cases skipped" >&2
  corpus=
else
  corpus=$(cd "$corpus" && pwd)
fi

TIMEOUT=${TUVERO_CMP_TIMEOUT:-60}
[[ $TIMEOUT =~ ^[1-9][0-9]*$ ]] || { echo "$0: TUVERO_CMP_TIMEOUT must be a whole number of seconds" >&2; exit 2; }
timeout_cmd=()
if command -v timeout >/dev/null; then timeout_cmd=(timeout -k 5 "$TIMEOUT"); fi
command -v perl >/dev/null || { echo "$0: perl is needed" >&2; exit 2; }

work=$(mktemp -d) || exit 2
trap 'rm -rf -- "$work"' EXIT
trap 'exit 2' INT TERM HUP

# Copies tree SRC to DST with DMIU## masking in every name and every file's
# bytes (same length, so offsets stay comparable), then masks the given
# console files in place. Symlinks and special files become marker files.
cat >"$work/normalize.pl" <<'PERL'
use strict; use warnings; use File::Find; use File::Path qw(make_path);
sub mask { my $s = shift; $s =~ s/DMIU[0-9]{2}/DMIU##/g; return $s; }
# The program's folder as Linux shows it and as Wine shows it (Z: is /).
my $program = $ENV{PROGRAM_DIR} // "";
(my $wine = "Z:$program") =~ s{/}{\\}g;
sub mask_places {
  my $line = shift;
  return $line unless $line =~ /^:: Instruments are looked for in: /;
  $line =~ s/\Q$_\E/<program>\//g for grep { length } ($program, $wine);
  $line =~ tr{\\}{/};
  return $line;
}
sub mask_console { my $s = mask(shift); $s =~ s/^(.*)$/mask_places($1)/gme; return $s; }
sub slurp { my $f = shift; open(my $h, "<:raw", $f) or die "$f: $!"; local $/; my $d = <$h>; close $h; return defined $d ? $d : ""; }
sub spew { my ($f, $d) = @_; open(my $h, ">:raw", $f) or die "$f: $!"; print $h $d; close $h or die "$f: $!"; }
my ($src, $dst, @consoles) = @ARGV;
make_path($dst);
my @paths;
find({ no_chdir => 1, wanted => sub { push @paths, $File::Find::name if $File::Find::name ne $src; } }, $src);
for my $p (sort @paths) {
  my $out = $dst . "/" . mask(substr($p, length($src) + 1));
  if (-l $p) { $out .= "~dup" while -e $out; spew($out, "symlink -> " . mask(readlink($p)) . "\n"); }
  elsif (-d $p) { make_path($out); }
  elsif (-f $p) { $out .= "~dup" while -e $out; spew($out, mask(slurp($p))); }
  else { $out .= "~dup" while -e $out; spew($out, "special file\n"); }
}
spew($_, mask_console(slurp($_))) for @consoles;
PERL

# A case file holds NUL-separated fields: the case name, "in" and the input
# files, then one or more "run" and the arguments of one run, and optionally
# "dmm", which adds a forward run (to NAME.fwd.xm) for each DMM the previous
# runs wrote. Within a run's arguments, "@old" or "@new" makes the arguments
# after it one side's own, up to "@both".
# Every run of a case happens in one scratch folder, one folder per binary.
run_side() {
  local case_file=$1 bin=$2 out=$3 side=$4
  local -a fields inputs=() runs=() solos=()
  local i=1 mode="" only="" step=0 args scratch dmm r
  mapfile -d '' fields <"$case_file"
  scratch=$(mktemp -d "$work/run.XXXXXX") || return 1
  while [[ $i -lt ${#fields[@]} ]]; do
    case ${fields[$i]} in
      in | run) mode=${fields[$i]} only=""
        [[ $mode == run ]] && runs+=("") && solos+=("")
        ;;
      dmm) runs+=("@dmm") solos+=("") ;;
      @old | @new | @both) only=${fields[$i]#@} ;;
      *)
        if [[ $mode == in ]]; then
          inputs+=("${fields[$i]}")
        elif [[ -z $only || $only == both || $only == "$side" ]]; then
          # One run's arguments, unit-separator joined, kept as one array entry.
          runs[${#runs[@]} - 1]+="${fields[$i]}"$'\x1f'
          [[ $only == "$side" ]] && solos[${#solos[@]} - 1]+="${fields[$i]}"$'\x1f'
        fi
        ;;
    esac
    i=$((i + 1))
  done
  for i in "${inputs[@]}"; do cp -p -- "$i" "$scratch/" || return 1; done
  for r in "${!runs[@]}"; do
    args=${runs[$r]}
    local -a argv=() solo=()
    if [[ $args == "@dmm" ]]; then
      # The DMMs present now that were not inputs, in byte order.
      local -a made=()
      while IFS= read -r -d '' dmm; do
        dmm=${dmm#./}
        local is_input=0
        for i in "${inputs[@]}"; do [[ $(basename -- "$i") == "$dmm" ]] && is_input=1; done
        [[ $is_input -eq 0 ]] && made+=("$dmm")
      done < <(cd "$scratch" && find . -maxdepth 1 -type f -iname '*.dmm' -print0 | LC_ALL=C sort -z)
      for dmm in "${made[@]}"; do
        # Its own output name: the default one is the module it came from.
        run_step "$bin" "$scratch" "$out" $((step += 1)) -o "${dmm%.*}.fwd.xm" "$dmm" || return 1
      done
      continue
    fi
    IFS=$'\x1f' read -r -a argv <<<"${args%$'\x1f'}"
    [[ -z $args ]] && argv=()
    IFS=$'\x1f' read -r -a solo <<<"${solos[$r]%$'\x1f'}"
    [[ -z ${solos[$r]} ]] && solo=()
    SOLO_ARGS=$(printf '%s\n' "${solo[@]}") run_step "$bin" "$scratch" "$out" $((step += 1)) "${argv[@]}" ||
      return 1
  done
  echo "$step" >"$out/steps"
  rm -rf -- "$scratch"
}

# One run inside SCRATCH; records the command line, stdout, stderr, the exit
# status and the masked folder tree after it under OUT/stepN. The echo line
# of each argument in SOLO_ARGS (one a line) is left out of stdout.
run_step() {
  local bin=$1 scratch=$2 out=$3 step=$4
  shift 4
  local dir=$out/step$step rc
  mkdir -p "$dir" || return 1
  printf '%q ' "$@" >"$dir/command"
  # The outer redirection keeps bash's own crash notice out of the report.
  { (cd "$scratch" && exec "${timeout_cmd[@]}" "$bin" "$@") >"$dir/stdout" 2>"$dir/stderr" </dev/null; } 2>/dev/null
  rc=$?
  echo "$rc" >"$dir/status"
  if [[ -n ${SOLO_ARGS:-} ]]; then
    # The echo lines come first, one an argument: the first match is its own.
    SOLO_ARGS=$SOLO_ARGS perl -i -e '
      my %left; $left{"\"$_\"\n"}++ for split /\n/, $ENV{SOLO_ARGS};
      while (my $line = <>) { if ($left{$line}) { $left{$line}--; next; } print $line; }' "$dir/stdout"
  fi
  PROGRAM_DIR=$(dirname -- "$bin")/ perl "$work/normalize.pl" "$scratch" "$dir/tree" "$dir/stdout" "$dir/stderr" \
    "$dir/command"
}

describe_status() {
  if [[ $1 -eq 124 && ${#timeout_cmd[@]} -gt 0 ]]; then
    echo "124 (timed out)"
  elif [[ $1 -gt 128 ]]; then
    echo "$1 (signal $(($1 - 128)))"
  else
    echo "$1"
  fi
}

# Escaped and shortened, so one difference stays on one report line.
show_line() {
  local text=${1% }
  if [[ -z $text ]]; then printf '<none>'; else printf '%s' "$text" | cut -c1-100 | cat -v | tr -d '\n'; fi
}

# The first differing line of two text files, escaped, on one line.
first_text_difference() {
  perl -e '
    open(my $a, "<:raw", $ARGV[0]) or die; open(my $b, "<:raw", $ARGV[1]) or die;
    my $n = 0;
    while (1) {
      my $x = <$a>; my $y = <$b>; $n++;
      last if !defined $x && !defined $y;
      if (!defined $x || !defined $y || $x ne $y) {
        for ($x, $y) { $_ = defined $_ ? $_ : "<end>"; s/\n$//; s/([^\x20-\x7e])/sprintf("\\x%02x", ord $1)/ge; $_ = substr($_, 0, 100); }
        print "line $n: OLD \"$x\" NEW \"$y\"\n"; exit;
      }
    }' "$1" "$2"
}

# Runs one case with both binaries and writes its difference lines.
run_case() {
  local case_file=$1
  local dir=${case_file%.case} name steps_old steps_new s line
  local -a fields
  local -A seen=()
  mapfile -d '' fields <"$case_file"
  name=${fields[0]}
  # With arguments of one side's own the command lines differ by design.
  local sided=0
  for s in "${fields[@]}"; do [[ $s == @old || $s == @new ]] && sided=1; done
  mkdir -p "$dir/old" "$dir/new"
  : >"$dir/diffs"
  report() { printf '%s: %s\n' "$name" "$*" >>"$dir/diffs"; }
  run_side "$case_file" "$OLD_BIN" "$dir/old" old || { report "could not run OLD_BIN"; : >"$dir/finished"; return 0; }
  run_side "$case_file" "$NEW_BIN" "$dir/new" new || { report "could not run NEW_BIN"; : >"$dir/finished"; return 0; }
  steps_old=$(cat "$dir/old/steps")
  steps_new=$(cat "$dir/new/steps")
  [[ $steps_old == "$steps_new" ]] || report "number of runs: OLD $steps_old, NEW $steps_new"
  for ((s = 1; s <= steps_old && s <= steps_new; s++)); do
    local o=$dir/old/step$s n=$dir/new/step$s what
    if [[ $sided -eq 0 ]] && ! cmp -s "$o/command" "$n/command"; then
      report "run $s command line: OLD '$(show_line "$(cat "$o/command")")' NEW '$(show_line "$(cat "$n/command")")'"
      continue
    fi
    what="run $s ($(show_line "$(cat "$n/command")"))"
    cmp -s "$o/status" "$n/status" ||
      report "$what: exit status OLD $(describe_status "$(cat "$o/status")"), NEW $(describe_status "$(cat "$n/status")")"
    local stream
    for stream in stdout stderr; do
      cmp -s "$o/$stream" "$n/$stream" || report "$what: $stream differs at $(first_text_difference "$o/$stream" "$n/$stream")"
    done
    # A file that differs after one run usually differs after the next ones
    # too; say so once, unless the difference itself changed.
    while IFS= read -r line; do
      [[ -n ${seen[$line]:-} ]] && continue
      seen[$line]=1
      report "$what: $line"
    done < <(compare_trees "$o/tree" "$n/tree")
  done
  rm -rf -- "$dir/old" "$dir/new"
  : >"$dir/finished"
  return 0
}

# Names, kinds and bytes of two masked trees, one difference a line.
compare_trees() {
  local a=$1 b=$2 line path size_a size_b at
  local -A kinds=([f]=file [d]=folder)
  while IFS= read -r line; do
    case $line in
      '<'*) echo "${kinds[${line:2:1}]:-entry} ${line:4} only after OLD" ;;
      '>'*) echo "${kinds[${line:2:1}]:-entry} ${line:4} only after NEW" ;;
    esac
  done < <(diff <(cd "$a" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort) \
    <(cd "$b" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort))
  while IFS= read -r -d '' path; do
    path=${path#./}
    [[ -f $b/$path ]] || continue
    if ! cmp -s -- "$a/$path" "$b/$path"; then
      size_a=$(stat -c %s -- "$a/$path")
      size_b=$(stat -c %s -- "$b/$path")
      # cmp counts from 1 and names the last common byte when one file ends.
      at=$(cmp -- "$a/$path" "$b/$path" 2>&1 | head -n 1)
      if [[ $at =~ EOF.*byte\ ([0-9]+) ]]; then
        at="byte $((BASH_REMATCH[1] + 1))"
      elif [[ $at =~ byte\ ([0-9]+) ]]; then
        at="byte ${BASH_REMATCH[1]}"
      else
        at="byte ?"
      fi
      echo "file $path differs at $at (sizes OLD $size_a, NEW $size_b)"
    fi
  done < <(cd "$a" && find . -type f -print0 | LC_ALL=C sort -z)
}

export OLD_BIN NEW_BIN work
export -f run_case run_side run_step compare_trees show_line first_text_difference describe_status
export timeout_cmd_text="${timeout_cmd[*]}"

count=0
# Writes one case file; arguments are the case name, then fields as above.
add_case() {
  count=$((count + 1))
  printf '%s\0' "$@" >"$work/$(printf '%05d' "$count").case"
}

instruments=("$examples/demo.dmm" "$examples/BASS" "$examples/DRUM" "$examples/LEAD" "$examples/PAD")
forward_sets=("" "-q 1 -r 1024" "-q 3 -r 64 -m" "-b" "-q 31 -r 1" "-m -b" "-o other.xm" "-q 0" "-r 1025")
for set in "${forward_sets[@]}"; do
  read -r -a opts <<<"$set"
  add_case "examples: tuvero ${set:+$set }demo.dmm" in "${instruments[@]}" run "${opts[@]}" demo.dmm
done
add_case "examples: tuvero demo.dmm without its DMIs" in "$examples/demo.dmm" run demo.dmm
add_case "examples: tuvero missing.dmm" in run missing.dmm
add_case "examples: tuvero (usage)" in run
add_case "examples: tuvero demo.wad (listing)" in "$examples/demo.wad" run demo.wad
add_case "examples: round trip demo.dmm -> demo.xm -> back.dmm -> back.xm" in "${instruments[@]}" \
  run demo.dmm run -o back.dmm demo.xm run back.dmm

# The lumps as OLD_BIN lists them; DEMO is what the bundled archive holds.
listing=$(mktemp -d "$work/listing.XXXXXX")
cp -- "$examples/demo.wad" "$listing/"
mapfile -t lumps < <(cd "$listing" && "${timeout_cmd[@]}" "$OLD_BIN" demo.wad 2>/dev/null </dev/null |
  tr -d '\r' | sed -n '/^Valid DMM names found in/,$p' | sed '1d' | grep -v '^$')
rm -rf -- "$listing"
[[ ${#lumps[@]} -gt 0 ]] || lumps=(DEMO)
for lump in "${lumps[@]}"; do
  add_case "examples: tuvero -f $lump demo.wad" in "$examples/demo.wad" run -f "$lump" demo.wad
done
add_case "examples: tuvero -f ${lumps[0]} -q 2 -r 32 -m demo.wad" in "$examples/demo.wad" \
  run -f "${lumps[0]}" -q 2 -r 32 -m demo.wad
add_case "examples: tuvero -f NOSUCH demo.wad" in "$examples/demo.wad" run -f NOSUCH demo.wad

if [[ -n $corpus ]]; then
  while IFS= read -r -d '' module; do
    for set in "" "-s"; do
      read -r -a opts <<<"$set"
      fields=(run "${opts[@]}")
      ext=${module##*.}
      if [[ -n ${old_args[k$set]+given} && ${ext,,} =~ ^(xm|mod)$ ]]; then
        read -r -a old_opts <<<"${old_args[k$set]}"
        fields=(run @old "${old_opts[@]}" @new "${opts[@]}" @both)
      fi
      add_case "corpus: ${set:+$set }${module#"$corpus"/}" in "$module" "${fields[@]}" "$(basename -- "$module")" dmm
    done
  done < <(find "$corpus" -type f ! -name '*.md' -print0 | LC_ALL=C sort -z)
fi

start=$(date +%s%N)
# shellcheck disable=SC2016  # expanded by the inner shell
find "$work" -maxdepth 1 -name '*.case' -print0 | LC_ALL=C sort -z |
  xargs -0 -P "$(nproc)" -n 1 bash -c 'timeout_cmd=(); read -r -a timeout_cmd <<<"$timeout_cmd_text"; run_case "$1"' _
elapsed=$((($(date +%s%N) - start) / 1000000))

differences=0
cases_differing=0
for case_file in "$work"/*.case; do
  diffs=${case_file%.case}/diffs
  if [[ ! -f ${case_file%.case}/finished ]]; then
    [[ -s $diffs ]] && cat -- "$diffs"
    echo "$(tr '\0' '\n' <"$case_file" | head -n 1): case did not finish"
    differences=$((differences + 1))
    cases_differing=$((cases_differing + 1))
  elif [[ -s $diffs ]]; then
    cat -- "$diffs"
    differences=$((differences + $(wc -l <"$diffs")))
    cases_differing=$((cases_differing + 1))
  fi
done

echo "compare_outputs: $count cases, $differences differences in $cases_differing cases ($((elapsed / 1000)).$(printf '%03d' $((elapsed % 1000))) s; OLD $OLD_BIN, NEW $NEW_BIN)"
[[ $differences -eq 0 ]]
