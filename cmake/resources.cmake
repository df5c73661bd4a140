# Built-in data: the web interface (web/dist, or a placeholder page while it
# has not been built), the configuration and pictures under config/, compiled
# into fennick_app through GResource; the drag icon compiled into fennick_core.
#
# Run as a script (cmake -DEMBED_IN=... -DEMBED_OUT=... -DEMBED_NAME=... -P) it
# writes one file's bytes as a C++ function returning a string_view.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${EMBED_IN}" _hex HEX)
  # The file's name only: a checkout's path in the source would keep the
  # compiler cache from serving the object to another checkout.
  get_filename_component(_embed_name "${EMBED_IN}" NAME)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  file(WRITE "${EMBED_OUT}.tmp"
    "// Generated from ${_embed_name}; do not edit.\n#include <string_view>\n"
    "namespace fennick::lib {\nnamespace { const char kBytes[] = {${_bytes}}; }\n"
    "std::string_view ${EMBED_NAME}() { return {kBytes, sizeof kBytes}; }\n}\n")
  file(RENAME "${EMBED_OUT}.tmp" "${EMBED_OUT}")
  return()
endif()

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(_gen ${PROJECT_BINARY_DIR}/generated)
set(_config ${PROJECT_SOURCE_DIR}/config)
set(_dist ${PROJECT_SOURCE_DIR}/web/dist)

# The web interface: its build when there is one, else our placeholder page.
# The glob is re-checked at every build, so a later `npm run build` is picked up.
file(GLOB_RECURSE _dist_files CONFIGURE_DEPENDS ${_dist}/*)
if(EXISTS ${_dist}/index.html)
  set(_asset_root ${_dist})
else()
  set(_asset_root ${_gen}/placeholder)
  file(WRITE ${_gen}/placeholder.tmp
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">"
    "<title>Fennick</title></head><body><div id=\"root\">Fennick: the interface is not built yet.</div></body></html>\n")
  configure_file(${_gen}/placeholder.tmp ${_asset_root}/index.html COPYONLY)
  set(_dist_files ${_asset_root}/index.html)
endif()

set(_entries "")
set(_depends "")
macro(_fennick_embed _alias _path)
  string(APPEND _entries "    <file alias=\"${_alias}\">${_path}</file>\n")
  list(APPEND _depends ${_path})
endmacro()
foreach(_file IN LISTS _dist_files)
  file(RELATIVE_PATH _rel ${_asset_root} ${_file})
  _fennick_embed(assets/${_rel} ${_file})
endforeach()
# Pictures the interface expects at its root, unless its build carries its own.
foreach(_picture fennick-logo.png Sunset.png)
  if(NOT EXISTS ${_asset_root}/${_picture})
    _fennick_embed(assets/${_picture} ${_config}/pictures/${_picture})
  endif()
endforeach()
foreach(_rel app.json capabilities/main.json icons/32x32.png icons/128x128.png)
  _fennick_embed(config/${_rel} ${_config}/${_rel})
endforeach()

# Written only when it changes, so a reconfigure does not re-embed everything.
file(WRITE ${_gen}/fennick.gresource.xml.tmp
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/fennickapp/desktop\">\n${_entries}  </gresource>\n</gresources>\n")
configure_file(${_gen}/fennick.gresource.xml.tmp ${_gen}/fennick.gresource.xml COPYONLY)

add_custom_command(
  OUTPUT ${_gen}/fennick_resources.c
  COMMAND ${GLIB_COMPILE_RESOURCES} --target=${_gen}/fennick_resources.c --generate-source
          --c-name fennick ${_gen}/fennick.gresource.xml
  DEPENDS ${_gen}/fennick.gresource.xml ${_depends}
  COMMENT "Embedding the web interface and the configuration")
target_sources(fennick_app PRIVATE ${_gen}/fennick_resources.c)

add_custom_command(
  OUTPUT ${_gen}/drag_preview_png.cpp
  COMMAND ${CMAKE_COMMAND} -DEMBED_IN=${_config}/pictures/drag-preview.png
          -DEMBED_OUT=${_gen}/drag_preview_png.cpp -DEMBED_NAME=drag_preview_png
          -P ${PROJECT_SOURCE_DIR}/cmake/resources.cmake
  DEPENDS ${_config}/pictures/drag-preview.png ${PROJECT_SOURCE_DIR}/cmake/resources.cmake
  COMMENT "Embedding the drag icon")
target_sources(fennick_core PRIVATE ${_gen}/drag_preview_png.cpp)

# Deployment values of the updater: the release build passes its own.
set(FENNICK_UPDATER_ENDPOINT "https://updates.fennick.app/desktop/latest.json"
    CACHE STRING "URL of the update manifest")
set(FENNICK_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEVFRkMxQzEwNzQwQkI5RApSV1NkdTBBSHdjSHZqdHdvdFN1Z082bFhvcllUSGp4YTEvN2pzWGE4VEF2UVFjc1BLMFEwd1F3Kwo="
    CACHE STRING "Base64 of the minisign public key update packages are signed with")
option(FENNICK_DEV_BUILD "Load the interface from the development server" OFF)
target_compile_definitions(fennick_app PUBLIC
  FENNICK_UPDATER_ENDPOINT="${FENNICK_UPDATER_ENDPOINT}"
  FENNICK_UPDATER_PUBKEY="${FENNICK_UPDATER_PUBKEY}"
  FENNICK_DEV_BUILD=$<BOOL:${FENNICK_DEV_BUILD}>)
target_link_libraries(fennick_app PUBLIC PkgConfig::HTTPLIB)

# JavaScriptCore is built without RTTI and calls libstdc++'s out-of-line
# shared_ptr code, which the sanitized program itself provides; UBSan's vptr
# check would then flag JavaScriptCore's own objects. Every object linked
# with WebKit must be built without that one check.
if(CMAKE_BUILD_TYPE STREQUAL "Asan")
  target_compile_options(fennick_core PRIVATE -fno-sanitize=vptr)
  target_compile_options(fennick_app PRIVATE -fno-sanitize=vptr)
  add_compile_options(-fno-sanitize=vptr)
endif()

