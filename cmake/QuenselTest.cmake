include(GoogleTest)

# quensel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS label...])
# A GoogleTest program whose main starts a QApplication on Qt's offscreen platform.
# LABELS go on each of its tests; `no-sanitize` keeps them out of `make test-sanitize`
# (for tests that bound memory or time, which mean nothing under AddressSanitizer).
function(quensel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quensel_test_main ${ARG_LIBS})
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
