# Sourced by the scripts that build and test: `stage NAME CMD [ARGS...]` runs CMD as one named
# stage, prints its wall time when it ends, and appends "NAME<TAB>SECONDS" to $KY_STAGE_TIMES when
# that is set (.ci/run sets it and prints the whole table at its end). A failing CMD fails the
# stage with its own status, so set -e still stops the script there.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  local took=$((SECONDS - start))
  echo "== $name: ${took} s$([ "$status" = 0 ] || echo " (failed, status $status)")"
  if [ -n "${KY_STAGE_TIMES:-}" ]; then printf '%s\t%s\n' "$name" "$took" >>"$KY_STAGE_TIMES"; fi
  return "$status"
}
