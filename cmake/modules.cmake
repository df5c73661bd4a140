# Targets are derived from the folder layout, so adding a source file or a test
# folder needs no edit here.

# GTK and WebKit stay inside the host layer and the shell that assembles it;
# everything else builds into fennick_core and is testable without a display.
set(_gui_dirs src/platform/host src/shell)

file(GLOB_RECURSE _all_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM _all_sources ${PROJECT_SOURCE_DIR}/src/main.cpp)
set(_core_sources ${_all_sources})
set(_gui_sources "")
foreach(_dir IN LISTS _gui_dirs)
  list(FILTER _core_sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${_dir}/")
  file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_dir}/*.cpp)
  list(APPEND _gui_sources ${_found})
endforeach()

add_library(fennick_core STATIC ${_core_sources})
target_include_directories(fennick_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_compile_options(fennick_core PRIVATE ${FENNICK_WARNINGS})
# The loopback listener and the media origin serve HTTP with cpp-httplib,
# built everywhere with the same settings as the stand-in.
target_link_libraries(fennick_core PUBLIC PkgConfig::DEPS PkgConfig::HTTPLIB Threads::Threads)
if(IMAGE_FOUND)
  target_link_libraries(fennick_core PUBLIC PkgConfig::IMAGE)
endif()
target_compile_definitions(fennick_core PUBLIC FENNICK_VERSION="${PROJECT_VERSION}")

target_precompile_headers(fennick_core PRIVATE ${FENNICK_PCH_CORE})
fennick_batch_in_asan(fennick_core)

add_library(fennick_app STATIC ${_gui_sources})
target_compile_options(fennick_app PRIVATE ${FENNICK_WARNINGS})
# Its own header: the embedded assets are a C source, which the core has no header for.
target_precompile_headers(fennick_app PRIVATE ${FENNICK_PCH_CORE})
target_link_libraries(fennick_app PUBLIC fennick_core PkgConfig::GUI)
fennick_batch_in_asan(fennick_app)
include(${PROJECT_SOURCE_DIR}/cmake/resources.cmake OPTIONAL)

add_executable(fennick-desktop ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_compile_options(fennick-desktop PRIVATE ${FENNICK_WARNINGS})
target_link_libraries(fennick-desktop PRIVATE fennick_app)

# The stand-in service: a library for in-process test fixtures and a program.
file(GLOB _standin_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/standin/*.cpp)
list(REMOVE_ITEM _standin_sources ${PROJECT_SOURCE_DIR}/tools/standin/main.cpp)
add_library(fennick_standin STATIC ${_standin_sources})
target_include_directories(fennick_standin PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_compile_options(fennick_standin PRIVATE ${FENNICK_WARNINGS})
target_link_libraries(fennick_standin PUBLIC fennick_core PkgConfig::HTTPLIB)
# The stand-in is the tests' fake service, not code under test: it is built
# without the sanitizers, which made its route files (cpp-httplib and many
# handlers each) the slowest third of the test build. It still links into
# sanitized programs; only its own code goes unchecked. The flags differ from
# the core's, so it keeps a precompiled header of its own.
set(_fennick_unsanitized -fno-sanitize=all)
target_compile_options(fennick_standin PRIVATE ${_fennick_unsanitized} ${FENNICK_TEST_CODE_FLAGS})
target_precompile_headers(fennick_standin PRIVATE ${FENNICK_PCH_CORE})
add_executable(fennick-standin ${PROJECT_SOURCE_DIR}/tools/standin/main.cpp)
target_compile_options(fennick-standin PRIVATE ${FENNICK_WARNINGS} ${_fennick_unsanitized} ${FENNICK_TEST_CODE_FLAGS})
target_link_libraries(fennick-standin PRIVATE fennick_standin)

# The shared test kit: a library every suite links, and the one precompiled
# header (test framework, JSON, standard library) all suites reuse.
file(GLOB _support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(fennick_test_support STATIC ${_support_sources})
target_compile_options(fennick_test_support PRIVATE ${FENNICK_WARNINGS} ${FENNICK_TEST_CODE_FLAGS})
target_include_directories(fennick_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fennick_test_support PUBLIC fennick_standin GTest::gmock_main)
target_precompile_headers(fennick_test_support PRIVATE ${FENNICK_PCH_TEST})

# One test executable per folder under tests/ (support/ is the kit, not a
# suite). Folders that need the window (host, e2e, shell) carry the "gui" label;
# they, lib/ and fuzz/ (which run the command table composed in the shell) link
# the GUI layer.
enable_testing()
file(GLOB _test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*)
foreach(_dir IN LISTS _test_dirs)
  if(NOT IS_DIRECTORY ${_dir} OR _dir STREQUAL "${PROJECT_SOURCE_DIR}/tests/support")
    continue()
  endif()
  file(GLOB _test_sources CONFIGURE_DEPENDS ${_dir}/*.cpp)
  if(NOT _test_sources)
    continue()
  endif()
  get_filename_component(_name ${_dir} NAME)
  set(_target test_${_name})
  add_executable(${_target} ${_test_sources})
  target_compile_options(${_target} PRIVATE ${FENNICK_WARNINGS})
  # A suite's files are compiled together, as one unit up to a dozen files:
  # each file instantiates the same test-framework and JSON templates, and
  # compiled apart they cost three times the time of the whole suite in one
  # unit (a seven-file suite cost half again as much in two units as in one).
  # The window flows keep batches of six: two of their files have helpers of
  # the same name.
  set(_batch 12)
  if(_name STREQUAL "e2e")
    set(_batch 6)
  endif()
  set_target_properties(${_target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${_batch})
  target_link_libraries(${_target} PRIVATE fennick_test_support)
  # The fuzz suite runs its own generators over thousands of inputs: at -O0
  # it spent half a minute more CPU than at -O1, more than -O1 adds to its
  # compile, so it keeps -O1 and, its flags differing from the kit's, parses
  # its headers itself (it is a single unit).
  if(_name STREQUAL "fuzz")
    set_target_properties(${_target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  else()
    target_compile_options(${_target} PRIVATE ${FENNICK_TEST_CODE_FLAGS})
    target_precompile_headers(${_target} REUSE_FROM fennick_test_support)
  endif()
  if(_name MATCHES "^(host|e2e|lib|shell|fuzz)$")
    target_link_libraries(${_target} PRIVATE fennick_app)
  endif()
  # Only the suites that read files of the checkout get its path compiled in:
  # elsewhere it would make every compile differ between checkouts, so the
  # compiler cache could never serve one checkout's objects to another.
  if(_name MATCHES "^(host|lib|fuzz)$")
    target_compile_definitions(${_target} PRIVATE FENNICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
  if(_name MATCHES "^(host|e2e|shell)$")
    set(_labels gui)
  else()
    set(_labels core)
  endif()
  set(_command $<TARGET_FILE:${_target}> --gtest_brief=1)
  # The host suite moves the pointer (xdotool) and would disturb the window
  # flows' pages on a shared display; on a virtual display of its own it runs
  # beside them instead of after them, which ended every run alone.
  if(_name STREQUAL "host")
    list(PREPEND _command ${PROJECT_SOURCE_DIR}/tests/support/own_display.sh)
  endif()
  add_test(NAME ${_name} COMMAND ${_command})
  set_tests_properties(${_name} PROPERTIES LABELS "${_labels}" TIMEOUT 1500
    ENVIRONMENT "FENNICK_SOURCE_DIR=${PROJECT_SOURCE_DIR};FENNICK_BUILD_DIR=${PROJECT_BINARY_DIR}")
endforeach()

# A fresh checkout has no record of earlier runs, so ctest would start the
# suites in name order and the window flows, the longest suite by far, could
# begin late and end alone. Their usual share of a run (seconds on a busy
# two-core machine) starts the longest first; recorded times replace these
# once a build directory has run the suites.
set(_fennick_suite_costs e2e 500 host 150 upload 100 standin 70 fuzz 60 ingest 30 data 25 api 25)
while(_fennick_suite_costs)
  list(POP_FRONT _fennick_suite_costs _suite _cost)
  if(TEST ${_suite})
    set_tests_properties(${_suite} PROPERTIES COST ${_cost})
  endif()
endwhile()

# The source rules (layers point down, third-party headers stay in their
# folders, time only through the clock), and proof that the check refuses one
# planted include of each kind.
add_test(NAME source_rules COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check_sources.sh ${PROJECT_SOURCE_DIR}/src)
add_test(NAME source_rules_bite COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check_sources.sh --bite ${PROJECT_SOURCE_DIR}/src)
set_tests_properties(source_rules source_rules_bite PROPERTIES LABELS core)

# Benchmarks are built only through the `benchmarks` target (make bench),
# never by the default build the tests use.
add_custom_target(benchmarks)
file(GLOB _bench_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
if(_bench_sources)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    foreach(_src IN LISTS _bench_sources)
      get_filename_component(_name ${_src} NAME_WE)
      add_executable(bench_${_name} EXCLUDE_FROM_ALL ${_src})
      target_link_libraries(bench_${_name} PRIVATE fennick_standin benchmark::benchmark)
      add_dependencies(benchmarks bench_${_name})
    endforeach()
  endif()
endif()
# A benchmark with a program of its own lives in a folder with its CMakeLists.txt.
file(GLOB _bench_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/bench/*)
foreach(_dir IN LISTS _bench_dirs)
  if(EXISTS ${_dir}/CMakeLists.txt)
    add_subdirectory(${_dir})
  endif()
endforeach()
