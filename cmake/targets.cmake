# The kinds of target the gateway is made of. A folder's CMakeLists.txt calls these and little else.

# Adds every direct child of the given folders that has a CMakeLists.txt.
function(quorin_add_folders)
  foreach(parent IN LISTS ARGN)
    file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*/CMakeLists.txt)
    foreach(list IN LISTS lists)
      cmake_path(GET list PARENT_PATH folder)
      add_subdirectory(${folder})
    endforeach()
  endforeach()
endfunction()

# quorin_library(<name> [SHARED] SOURCES ... [EXTERNAL_SOURCES ...] [PUBLIC ...] [PRIVATE ...])
#
# Makes libquorin-<name>, linked as quorin::<name>. Users see include/; a folder without one (a program's own code)
# shows src/ to its main.cpp and its tests. EXTERNAL_SOURCES are those that need the headers of a compiled outside
# library such as OpenSSL; the portable build leaves them out.
function(quorin_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED" "" "SOURCES;EXTERNAL_SOURCES;PUBLIC;PRIVATE")
  set(target quorin-${name})
  if(NOT QUORIN_PORTABLE_ONLY)
    list(APPEND arg_SOURCES ${arg_EXTERNAL_SOURCES})
  endif()
  if(NOT arg_SOURCES)
    add_library(${target} INTERFACE)
    add_library(quorin::${name} ALIAS ${target})
    target_include_directories(${target} INTERFACE include)
    target_link_libraries(${target} INTERFACE ${arg_PUBLIC})
    return()
  endif()

  if(arg_SHARED AND NOT QUORIN_PORTABLE_ONLY AND NOT QUORIN_FUZZ)
    add_library(${target} SHARED ${arg_SOURCES})
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${target})
    install(DIRECTORY include/ TYPE INCLUDE)
  else()
    add_library(${target} STATIC ${arg_SOURCES})
    # A board's build compiles only what its programs link; the portable one is there to compile all that it can.
    if(NOT QUORIN_PORTABLE_ONLY)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()
  add_library(quorin::${name} ALIAS ${target})

  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC include PRIVATE src)
  elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_include_directories(${target} PUBLIC src)
  endif()
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

# quorin_program(<name> <library> ...): bin/<name> from the folder's main.cpp. -DQUORIN_BUILD_<NAME>=OFF leaves it out.
function(quorin_program name)
  string(MAKE_C_IDENTIFIER QUORIN_BUILD_${name} switch)
  string(TOUPPER ${switch} switch)
  option(${switch} "Build ${name}" ON)
  if(${switch} AND NOT QUORIN_PORTABLE_ONLY)
    add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN})
    install(TARGETS ${name})
  elseif(${switch} AND NOT ARGN MATCHES "deps::")
    add_library(${name} OBJECT main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN})
  endif()
endfunction()

function(quorin_test_executable target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PORTABLE" "" "SOURCES;LIBS")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/testbin/${folder})
endfunction()

# quorin_unit_test(<name> [PORTABLE] SOURCES ... LIBS ...): GoogleTest cases that need no set-up and touch nothing
# outside the process. PORTABLE ones call no compiled outside library, and are all that QUORIN_PORTABLE_ONLY builds.
function(quorin_unit_test name)
  if(QUORIN_PORTABLE_ONLY AND NOT "PORTABLE" IN_LIST ARGN)
    return()
  endif()
  quorin_test_executable(${name}-test unit ${ARGN})
  target_link_libraries(${name}-test PRIVATE GTest::gmock_main)
  # Test code is most of what gets compiled, and its speed does not matter.
  target_compile_options(${name}-test PRIVATE -O0)
  add_test(NAME ${name} COMMAND ${name}-test --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# quorin_sandboxed_test(<name> SOURCES ... LIBS ...): GoogleTest cases that need Redis or the gateway's fixed paths.
# The system tests run each case in a sandbox of its own.
function(quorin_sandboxed_test name)
  quorin_test_executable(${name}-sandboxed sandboxed ${ARGN})
  target_link_libraries(${name}-sandboxed PRIVATE quorin-sandboxed-main)
  target_compile_options(${name}-sandboxed PRIVATE -O0)
endfunction()

# quorin_driver(<name> SOURCES ... LIBS ...): a small program that a system test or benchmark starts.
function(quorin_driver name)
  quorin_test_executable(${name} drivers ${ARGN})
endfunction()

# quorin_fuzz_target(<name> SOURCES ... LIBS ...): seeds go into corpus/<name>/ beside the CMakeLists.txt.
function(quorin_fuzz_target name)
  quorin_test_executable(${name}-fuzz fuzz ${ARGN})
  target_link_options(${name}-fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name}-fuzz)
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT EXISTS ${seeds})
    set(seeds "")
  endif()
  set(found ${PROJECT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${found})
  add_test(NAME ${name} COMMAND ${name}-fuzz -max_total_time=${QUORIN_FUZZ_SECONDS} -timeout=20 -close_fd_mask=1
                                -artifact_prefix=${PROJECT_BINARY_DIR}/${name}- ${found} ${seeds})
endfunction()
