# Sourced by the Windows build's scripts: the folder outside the clone that
# keeps what they make once per machine (source packages, cross-built
# libraries, the Wine prefix), shared by every clone and worktree.
pallimor_cache=${PALLIMOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pallimor}

# The source package version of an installed binary package. The Windows
# libraries are built from the same versions that the Linux build links.
pallimor_source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null
}

# source package=the binary package whose version it takes
pallimor_windows_sources=(libdeflate=libdeflate-dev libspng=libspng-dev googletest=libgtest-dev)
# Qt for the Windows desktop program, built by tools/build-windows-qt: the
# qtbase of the installed Linux Qt, whose moc, rcc and uic the build runs.
pallimor_windows_qt_source=(qt6-base=qt6-base-dev)
