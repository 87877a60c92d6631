# Sourced by the build scripts from the checkout's root: sets `launcher` to the CMake options
# that compile through ccache where it is installed, so that a fresh clone on a machine that
# built before compiles little.
launcher=()
if command -v ccache >/dev/null; then
  # Paths relative to the checkout, so that another clone of it hits the same cache.
  export CCACHE_BASEDIR="$PWD"
  # With -g ccache hashes the build folder too, so a clone elsewhere would miss every object.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
