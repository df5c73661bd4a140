# Headers parsed once per target instead of once per file: the standard
# library and JSON everywhere, the test framework in the suites. The core's
# header is reused by the stand-in, the test kit's by every suite (same flags).
# C++ only: there are no C sources to precompile for.
function(_fennick_pch_list out)
  set(_items "")
  foreach(_h IN LISTS ARGN)
    # ">" would end the generator expression early.
    list(APPEND _items "<${_h}$<ANGLE-R>")
  endforeach()
  list(JOIN _items ";" _joined)
  set(${out} "$<$<COMPILE_LANGUAGE:CXX>:${_joined}>" PARENT_SCOPE)
endfunction()

set(_std algorithm atomic chrono cstdint expected filesystem functional map memory mutex
  optional string string_view vector)
_fennick_pch_list(FENNICK_PCH_CORE ${_std} nlohmann/json.hpp fmt/format.h)
_fennick_pch_list(FENNICK_PCH_TEST ${_std} nlohmann/json.hpp fmt/format.h gtest/gtest.h gmock/gmock.h)
