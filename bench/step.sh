# shellcheck shell=bash disable=SC2154 # out, the bench's output folder, is set by the script that sources this one
# One step of the bench with its own output kept, sourced by bench/run.sh and bench/flows.sh.
#   step NAME COMMAND [ARGUMENTS...]
#   kept NAME
# step runs the command with its standard output, its errors and its exit status kept in
# $out/steps/NAME.out, NAME.err and NAME.status and returns the command's exit status; kept
# prints that output without the CRs of the Windows programs. A step that fails leaves
# $step_failed: "step NAME, exit S: its output in FILE.out and NAME.err (last error line: ...)",
# ready for the row that reports it (so call step itself, not inside $(...), which would lose it).
step() {
  local name=$1 status
  shift
  [ -d "$out/steps" ] || mkdir -p "$out/steps"
  "$@" > "$out/steps/$name.out" 2> "$out/steps/$name.err"
  status=$?
  echo "$status" > "$out/steps/$name.status"
  if [ "$status" -ne 0 ]; then
    local last
    last=$(tr -d '\r' < "$out/steps/$name.err" | sed 's/[[:space:]]*$//' | grep -v '^$' | tail -1)
    # shellcheck disable=SC2034 # read by the script that sources this one
    step_failed="step $name, exit $status: its output in $out/steps/$name.out and $name.err${last:+ (last error line: $last)}"
  fi
  return "$status"
}
kept() { tr -d '\r' < "$out/steps/$1.out"; }
