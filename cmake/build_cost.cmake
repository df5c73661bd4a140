# What a fresh Asan build costs. CI compiles it from scratch on two busy cores,
# where it took most of the run; these rules cut its CPU time by more than half
# without taking a sanitizer off any product code the tests run.

# The core and the window layer compile in batches of files:
# every file instantiates the same JSON, fmt and standard-library templates,
# and at -O1 under both sanitizers generating that code again per file was
# most of the core's time. Batches change which names see each other, so the
# release build (make run, make bench) keeps one unit per file and stays the
# check that every file compiles on its own.
function(fennick_batch_in_asan target)
  if(CMAKE_BUILD_TYPE STREQUAL "Asan")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Files that cannot share a unit: helpers of the same name in two files'
# anonymous namespaces, or a type of the module's namespace that holds one
# (g++ warns that such a type has internal linkage in a file that is not the
# one compiled). Give a new clash its own unit here rather than renaming.
function(fennick_alone_in_batches)
  set_source_files_properties(${ARGN} DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
fennick_alone_in_batches(
  ${PROJECT_SOURCE_DIR}/src/platform/image/encode.cpp
  ${PROJECT_SOURCE_DIR}/src/data/download_writer.cpp
  ${PROJECT_SOURCE_DIR}/src/data/event_rows.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/update/minisign.cpp)
# The shell that assembles the program stays one unit per file: its files
# reach the program's start (run.cpp), which defines the leak-check defaults
# the window suites define for themselves, so a suite that uses one shell
# file would link a batch of them and the start with it.
file(GLOB _fennick_shell_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/*.cpp)
fennick_alone_in_batches(${_fennick_shell_sources})

# The tests' own code (suites, test kit, stand-in) compiles at -O0 in the Asan
# build: optimising gtest's and gmock's expanded macros and the stand-in's
# routes was a third of the build and speeds up nothing the tests measure.
# The product code they call keeps -O1 and both sanitizers. The flag comes
# after the build type's, so it wins; suites that reuse the test kit's
# precompiled header get it too, as a header is only reused under equal flags.
# The undefined-behaviour checks stay on the product's own files but leave
# the tests' code: instrumenting every expanded assertion nearly doubled a
# suite's compile time, and the address checks stay on everywhere.
# The tests' code carries no line tables either (a sixth of a suite's compile
# and less for the linker to copy): a sanitizer report still names the test's
# functions from the symbol table, and file and line for every product frame.
set(FENNICK_TEST_CODE_FLAGS $<$<CONFIG:Asan>:-O0> $<$<CONFIG:Asan>:-fno-sanitize=undefined>
  $<$<CONFIG:Asan>:-g0>)
