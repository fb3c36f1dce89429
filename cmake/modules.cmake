include(GoogleTest)

# plappino_module(<name> [DEPS <libs>...])
# One static library per source folder: every *.cpp of the folder except the
# *_test.cpp files, which form the folder's test executable <name>_test.
function(plappino_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  add_library(${name} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(tests)
    plappino_test(${name}_test SOURCES ${tests} DEPS ${name})
  endif()
endfunction()

# plappino_test(<name> SOURCES <files>... DEPS <libs>... [PROPERTIES <key> <value>...])
function(plappino_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # The list of tests is asked at test time; a sanitizer build starting on a
  # loaded machine can take far longer than the default five seconds to answer.
  # The data folder of a test lies in its own HOME, never in the person's.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "PLAPPINO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "XDG_DATA_HOME=unset:"
    ${ARG_PROPERTIES})
endfunction()
