# The layers as the build enforces them. Every target compiles against a "view": a folder of links
# in the build tree, <build>/views/<target>/<name> -> a source folder, holding exactly the folders
# the target may include from. A core module's view holds its own folder and the views of the core
# modules it declares; nothing else of src/. An include of a folder a target has not declared is
# then not found, and the build stops there (tests/layers checks that it does).
set(RIVULET_CORE_DIR ${PROJECT_SOURCE_DIR}/src/core)
set(RIVULET_VIEWS_DIR ${PROJECT_BINARY_DIR}/views)

# Makes the view of `target` from `name=folder` pairs and returns its path in `out`.
function(rivulet_make_view out target)
  set(view ${RIVULET_VIEWS_DIR}/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 folder)
    file(CREATE_LINK ${folder} ${view}/${name} SYMBOLIC)
  endforeach()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# A core module: one static library per folder of src/core, its sources found by glob so that
# adding a file needs no edit here. DEPS names the core modules it uses (and outside libraries).
# Its view holds its folder and the folders of its core dependencies' views, so that its headers
# and theirs compile; its users get the same view.
function(rivulet_add_module target dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(name ${dir} NAME)
  set(sees ${name})
  foreach(dep IN LISTS ARG_DEPS)
    if(TARGET ${dep})
      get_target_property(dep_sees ${dep} RIVULET_SEES)
      if(dep_sees)
        list(APPEND sees ${dep_sees})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sees)
  set(pairs)
  foreach(folder IN LISTS sees)
    list(APPEND pairs "${folder}=${RIVULET_CORE_DIR}/${folder}")
  endforeach()
  rivulet_make_view(view ${target} ${pairs})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${view})
    # Dependencies are private: the view already holds what a public header includes, and static
    # libraries pass their link dependencies on regardless.
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} rivulet_warnings)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${view})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set_target_properties(${target} PROPERTIES RIVULET_SEES "${sees}")
endfunction()

# A target outside core (the emulator, the GUI, a program, test support): its view holds its own
# folders, given as `name=folder` pairs; the core modules it links bring their views.
function(rivulet_target_view target)
  rivulet_make_view(view ${target} ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${view})
  else()
    target_include_directories(${target} PUBLIC ${view})
  endif()
endfunction()

# The precompiled GoogleTest headers every test program reuses (made once, not once a program).
function(rivulet_add_test_pch)
  file(WRITE ${PROJECT_BINARY_DIR}/test_pch.cpp "// The precompiled GoogleTest headers of the test programs.\n")
  # Where the tests' fixture files are: an absolute path compiled in, so that a test finds them
  # from any working folder and however the compiler spells __FILE__.
  add_library(rivulet_test_data INTERFACE)
  target_compile_definitions(rivulet_test_data INTERFACE RIVULET_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  add_library(rivulet_test_pch OBJECT ${PROJECT_BINARY_DIR}/test_pch.cpp)
  target_link_libraries(rivulet_test_pch PRIVATE GTest::gtest GTest::gmock rivulet_test_data rivulet_warnings)
  target_precompile_headers(rivulet_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# One GoogleTest executable per test folder; every test is registered with CTest by name.
function(rivulet_add_tests target dir)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} rivulet_test_data rivulet_warnings)
  # Every test file includes GoogleTest, whose headers cost more to parse than most tests: they are
  # parsed once for all the test programs.
  target_precompile_headers(${target} REUSE_FROM rivulet_test_pch)
  # A list inside a property value must keep its semicolons escaped.
  string(REPLACE ";" "\\;" env "${ARG_ENV}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
