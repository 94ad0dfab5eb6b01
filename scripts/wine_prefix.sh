# Sourced by the scripts that run the Windows programs under Wine.
#   start_wine PREFIX
# Sets Wine up for a script's runs: a prefix of the build's own (also for root, whom Wine
# refuses a prefix of another owner), made once; no Mono or Gecko, which a console program
# does not need; no debug output, which would mix with the program's; file names in UTF-8
# (C.UTF-8 exists on every Debian system); no display. One Wine server serves the whole
# script instead of one per run: the script ends it on every way out (a server left
# running would keep CI waiting), with `wineserver -k` in its EXIT trap.
start_wine() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  wineserver -k 2>/dev/null || true # one left by a run that was killed
  # The prefix is made on the first run, and waited for until all its programs have ended:
  # its set-up goes on after wineboot returns, and holds up the programs started meanwhile.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p
  # The prefix's services are started here, with their output going nowhere: started by the
  # first run instead, they would hold that run's output pipe open, and a test runner would
  # wait for it until its timeout.
  wineboot >/dev/null 2>&1
}
