include(GoogleTest)

# quensel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest program whose main starts a QApplication on Qt's offscreen platform.
function(quensel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quensel_test_main ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
