# Sourced by scripts/test. ctest counts a skipped test as passed and keeps its reason in the log; this shows it.

# Names each test of a ctest log that skipped, with the reason that it gave.
report_skipped() {
  [[ -f $1 ]] || return 0
  awk '
    /^\[ RUN      \] / { test = $4 }
    / Skipped$/ { reason = ""; skipping = 1; next }
    skipping && /^\[  SKIPPED \] / {
      if (!shown++) print "\nThese tests did not run here:"
      print "  " test ": " (reason == "" ? "it gave no reason" : reason)
      skipping = 0
      next
    }
    skipping && NF { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$1"
}
