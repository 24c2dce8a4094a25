# zav_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>]
#              [LABELS <labels...>] [TIMEOUT <seconds>])
# A GoogleTest program run by CTest. Its main (tests/harness) runs every test
# in a fresh temporary working directory with /etc behind a private overlay.
function(zav_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zav_test_main zav_warnings)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
