# Helpers shared by every folder's CMakeLists.txt.

# lumarind_library(<folder> SOURCES ... DEPS ...): the folder's static library lumarind_<folder>.
function(lumarind_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(lumarind_${name} STATIC ${L_SOURCES})
  target_include_directories(lumarind_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(lumarind_${name} PUBLIC ${L_DEPS})
endfunction()

# lumarind_test(<target> LABEL <label> SOURCES ... DEPS ... [LOCALES]): a GoogleTest binary whose
# cases are registered with CTest under the label. With LOCALES every case also runs a second
# time under a decimal-comma locale, which catches numbers written or read through the C locale.
function(lumarind_test target)
  cmake_parse_arguments(T "LOCALES" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_DEPS} lumarind_testmain)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL})
  if(T_LOCALES)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_SUFFIX ".decimal_comma"
      PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "LC_ALL=de_DE.UTF-8")
  endif()
endfunction()
