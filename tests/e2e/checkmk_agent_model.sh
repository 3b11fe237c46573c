#!/bin/sh
# A model of how the Checkmk agent for Linux runs its plug-ins, for the tests.
# It exports MK_LIBDIR, MK_CONFDIR and MK_VARDIR (defaults as the agent's) and
# runs, from $MK_LIBDIR/plugins, every executable file synchronously, then each
# one in a directory named by a number of seconds through a cache:
#  - the cache is served first, with ":cached(<mtime>,<seconds>)" added to each
#    section header;
#  - the plug-in's new output is kept as the cache only when it exits 0; any
#    other exit drops the new output and the last good cache as well.
# Unlike the agent, every call refreshes the cache (as if the interval had
# passed) and waits for the refresh, so that a test sees each run's end; and a
# plug-in's standard error is passed on, where the agent discards it.
: "${MK_LIBDIR:=/usr/lib/check_mk_agent}"
: "${MK_CONFDIR:=/etc/check_mk}"
: "${MK_VARDIR:=/var/lib/check_mk_agent}"
export MK_LIBDIR MK_CONFDIR MK_VARDIR

runnable() {
  case "$1" in
    *.dpkg-new | *.dpkg-old | *.dpkg-temp) return 1 ;;
  esac
  [ -f "$1" ] && [ -x "$1" ]
}

cd "$MK_LIBDIR/plugins" || exit 0
for plugin in ./*; do
  if runnable "$plugin"; then "$plugin" </dev/null; fi
done

mkdir -p "$MK_VARDIR/cache"
for plugin in [1-9]*/*; do
  runnable "$plugin" || continue
  seconds=${plugin%%/*}
  cache="$MK_VARDIR/cache/plugins_${plugin##*/}.cache"
  if [ -s "$cache" ]; then
    sed "s/^<<<\(.*\)>>>\$/<<<\1:cached($(stat -c %Y "$cache"),$seconds)>>>/" "$cache"
  fi
  new="$cache.new.$$"
  if "$plugin" </dev/null >"$new"; then
    mv -f "$new" "$cache"
  else
    rm -f "$cache" "$new"
  fi
done
