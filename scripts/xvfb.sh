# Sourced by the scripts that need a virtual X server of their own.
# start_xvfb WORK SCREEN: starts Xvfb on the first free display number with a
# screen of SCREEN (e.g. 800x600x24), logging into WORK; sets xvfb_pid (for the
# caller's clean-up) and display (":N").
start_xvfb() {
  local work=$1 screen=$2
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$work/display" ]; then
    echo "error: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  display=:$(head -n1 "$work/display")
}
