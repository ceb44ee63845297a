# shellcheck shell=bash
# Sourced first by every script here that starts Wine (scripts/test.sh, scripts/run.sh,
# bench/run.sh, tests/launch.sh): runs the rest of that script, and with it every Wine process it
# starts, with the kernel's address-space randomisation off (setarch -R; children inherit it).
#
# Debian's Wine has no preloader: its loader is linked at the fixed address 0x7d000000, and the
# kernel starts the heap at a random place up to 1 GiB above it. When that heap covers 0x7ffe0000,
# where every Wine process must map the page it shares with the wineserver, the process dies before
# it is set up ("failed to map the shared user data: c0000018", an error line WINEDEBUG=-all hides).
# A program started with CreateProcessW then comes back as error 1359, "Internal error."; a program
# started from a shell ends at once without a word. A loop of 20,000 starts of a two-line program
# showed it twice. Without the randomisation the heap follows the loader at once (0x7d005000), far
# below that page, on every start.
#
# Where the kernel refuses that setting, it says so and stops: a container's default system-call
# filter (Docker's, the forge's) refuses personality(), and setarch's own complaint alone does not
# tell what to change.
if (( (0x$(cat /proc/self/personality) & 0x0040000) == 0 )); then
  if ! refusal=$(setarch "$(uname -m)" -R true 2>&1); then
    {
      echo "fixed-layout.sh: cannot turn off the address-space randomisation for Wine (setarch -R: ${refusal:-no message})."
      echo "A container's system-call filter refuses personality(); run the container with --security-opt seccomp=unconfined."
    } >&2
    exit 1
  fi
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
