#!/usr/bin/env bash
# Fails when an include under src/ breaks the house's rules:
# - the project's own includes point down the ranks below; a folder includes
#   itself or a lower rank, never a sibling of its own rank:
#     platform < core < api, catalog < oauth, ingest, upload < lib
#       < commands, data < shell < main.cpp
# - a third-party header stays in the folders of the table `foreign_rule`
#   (GTK/WebKit/GLib, curl and the HTTP server, sqlite3, OpenSSL ...), but for
#   the named exceptions listed there with their reason;
# - time is read and waited on only through runtime::SteadyClock.
# Usage:
#   check_sources.sh SRC_DIR                  checks the tree
#   check_sources.sh SRC_DIR FILE INCLUDE     checks a copy of the tree with
#       `#include INCLUDE` added to FILE ("x/y.hpp" or <x.h>)
#   check_sources.sh --bite SRC_DIR           plants one bad include of each
#       kind (table `bite_cases`) and fails unless every one is refused
set -euo pipefail

# Sets `rank` and `room` (the folder that counts as "itself") for a path under
# src/; a function, not a subshell, so the whole tree is checked without a
# process per include.
set_rank() {
  case $1 in
    main.cpp) rank=7 room=main ;;
    shell/*) rank=6 room=shell ;;
    commands/*) rank=5 room=commands ;;
    data/*) rank=5 room=data ;;
    lib/*) rank=4 room=lib ;;
    oauth/* | ingest/* | upload/*) rank=3 room=${1%%/*} ;;
    api/* | catalog/*) rank=2 room=${1%%/*} ;;
    core/*) rank=1 room=core ;;
    platform/*) rank=0 room=platform ;;
    *) rank=0 room=generated ;;  # headers generated into the build folder
  esac
}

# Sets `family` and `homes` (the folders it may be included from) for a
# third-party header; `family` stays empty for a header anyone may include.
foreign_rule() {
  family='' homes=''
  case $1 in
    gtk/* | gdk/* | gdk-pixbuf/* | webkit2/* | glib.h | glib-unix.h | glib/* | gio/* | gobject/* | libsoup/* | \
      libsecret/* | JavaScriptCore/* | jsc/*)
      family='GTK/WebKit/GLib' homes='platform/host/ platform/credentials/' ;;
    curl/*) family='curl' homes='platform/http/' ;;
    httplib.h) family='the HTTP server (cpp-httplib)' homes='platform/http/' ;;
    sqlite3.h) family='sqlite3' homes='catalog/' ;;
    openssl/*) family='OpenSSL' homes='platform/' ;;
    turbojpeg.h | png.h | libexif/*) family='the image libraries' homes='platform/image/' ;;
    spdlog/*) family='spdlog' homes='platform/log/' ;;
  esac
}

# Named exceptions to the rules above, one "file header" a line (a
# third-party header or one of ours), each with its reason; they leave as
# their code moves home.
foreign_exceptions=(
  # The shell's start-up calls: the user data and cache folders, the display,
  # the main loop's idle hook for the setup and its turns while shutting down.
  'shell/run.cpp gtk/gtk.h'
  # A read-only peek into the cookie jar WebKit saved in an earlier run (its
  # own file, opened SQLITE_OPEN_READONLY): certainly empty or not, before
  # WebKit is asked.
  'platform/host/content_webview.cpp sqlite3.h'
  # Handlers registered on the loopback server's routes, which are cpp-httplib's.
  'platform/host/media.cpp httplib.h'
  'oauth/loopback.cpp httplib.h'
  # Unicode's full upper-case mapping (special casing included), which among
  # our libraries only GLib has.
  'platform/text/unicode_case.cpp glib.h'
)

is_exception() {
  local entry
  for entry in "${foreign_exceptions[@]}"; do
    [ "$entry" = "$1 $2" ] && return 0
  done
  return 1
}

check_tree() {
  local src=$1 status=0 file line text target above own_room homes_ok home
  cd "$src"
  while IFS=: read -r file line text; do
    file=${file#./}
    if [[ $text =~ \"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      set_rank "$target"; above=$rank; local target_room=$room
      set_rank "$file"; own_room=$room
      if [ "$target_room" != "$own_room" ] && [ "$target_room" != generated ] && [ "$above" -ge "$rank" ] &&
        ! is_exception "$file" "$target"; then
        if [ "$above" -eq "$rank" ]; then
          echo "$file:$line: includes \"$target\", a sibling of its own rank" >&2
        else
          echo "$file:$line: includes \"$target\", a layer above it" >&2
        fi
        status=1
      fi
    elif [[ $text =~ \<([^\>]+)\> ]]; then
      target=${BASH_REMATCH[1]}
      foreign_rule "$target"
      [ -n "$family" ] || continue
      homes_ok=0
      for home in $homes; do
        [[ $file == "$home"* ]] && homes_ok=1
      done
      if [ $homes_ok = 0 ] && ! is_exception "$file" "$target"; then
        echo "$file:$line: includes <$target>: $family belongs in ${homes// /, }" >&2
        status=1
      fi
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' --include='*.cpp' --include='*.hpp' --include='*.h' .)

  while IFS= read -r hit; do
    echo "$hit: reads or waits on the time directly; use runtime::SteadyClock" >&2
    status=1
  done < <(grep -rnE 'steady_clock::now|this_thread::sleep_(for|until)' --include='*.cpp' --include='*.hpp' . |
           grep -v '^\./platform/runtime/clock\.cpp:' || true)
  return $status
}

# One bad include of each kind: "file include".
bite_cases=(
  'platform/log/log.cpp "shell/run.hpp"'            # a layer far above
  'platform/text/ids.cpp "core/app_error.hpp"'          # platform on core
  'api/api_client.cpp "upload/rules.hpp"'               # a subsystem above
  'ingest/scan.cpp "upload/rules.hpp"'                  # a sibling subsystem
  'catalog/catalog.cpp "api/api_client.hpp"'            # a sibling of the lowest subsystems
  'lib/dispatcher.cpp "commands/registry.hpp"'          # lib on the commands
  'commands/queue_commands.cpp "data/frame.hpp"'        # commands on data
  'upload/rules.cpp <gtk/gtk.h>'                        # the toolkit outside the host
  'ingest/content_mark.cpp <glib.h>'                    # GLib outside the host
  'api/api_client.cpp <curl/curl.h>'                    # curl outside the HTTP client
  'ingest/media_server.cpp <httplib.h>'                 # the HTTP server outside platform/http
  'upload/rules.cpp <sqlite3.h>'                        # sqlite3 outside the catalog
  'oauth/pkce.cpp <openssl/sha.h>'                      # OpenSSL above platform/
  'platform/http/client.cpp <sqlite3.h>'                # a home of one family is no home of another
)

plant() {  # adds `#include $2` ("x/y.hpp" or <x.h>) to the file $1
  if [ ! -f "$1" ]; then
    echo "check_sources: no file $1 to plant an include in" >&2
    return 1
  fi
  case $2 in
    \<*\> | \"*\") printf '#include %s\n' "$2" >> "$1" ;;
    *) printf '#include "%s"\n' "$2" >> "$1" ;;
  esac
}

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

if [ "${1:-}" = --bite ]; then
  cp -r "$2/." "$copy/"
  failed=0
  for case_ in "${bite_cases[@]}"; do
    file=${case_%% *} include=${case_#* }
    cp "$copy/$file" "$copy/.original" 2>/dev/null || true
    plant "$copy/$file" "$include"
    if out=$( (check_tree "$copy") 2>&1 ); then
      echo "NOT refused: $file with #include $include" >&2
      failed=1
    elif ! grep -q "^$file:" <<<"$out"; then
      echo "refused, but not for $file with #include $include:" >&2
      echo "$out" >&2
      failed=1
    else
      echo "refused: $(grep "^$file:" <<<"$out" | head -1)"
    fi
    mv "$copy/.original" "$copy/$file"
  done
  exit $failed
fi

src=$1
if [ $# -eq 3 ]; then
  cp -r "$src/." "$copy/"
  plant "$copy/$2" "$3"
  src=$copy
fi
(check_tree "$src")
