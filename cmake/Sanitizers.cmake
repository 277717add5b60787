# QUENSEL_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer over everything built
# (`make test-sanitize`). Optimised a little, so that the suite runs at a useful speed
# while stack traces stay readable; line tables only (-g1), which is all a sanitizer's
# report needs for file and line, and builds much faster than full debug information.
# QUENSEL_FUZZ: the same sanitizers plus libFuzzer's coverage instrumentation, for the
# fuzz targets in fuzz/ (`make fuzz`, built with clang).
option(QUENSEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUENSEL_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(QUENSEL_SANITIZE OR QUENSEL_FUZZ)
  set(quensel_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -O1 -g1)
  if(QUENSEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "QUENSEL_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    list(APPEND quensel_sanitizers -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${quensel_sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()
