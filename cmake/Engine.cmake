# Helpers shared by the folder libraries and their test executables.

# Tests never reach a real sound card: programs they start open SDL's silent driver;
# and they draw on the windowless context, named, since a program that falls back to
# it by itself ends for want of a display (a test that wants another driver sets its
# own). A test found by gtest_discover_tests keeps only the first entry of this list:
# its program names the windowless driver itself (tests/render/OffscreenEnvironment.cpp,
# or a setenv before the video starts).
set(ENGINE_TEST_ENVIRONMENT "SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=offscreen")

# Test properties of every test that draws through the OpenGL driver or a display
# server: such tests take the "gpu" lock and run one at a time, about a fifth of the
# run's test time. ctest starts the tests of highest COST first, and in file order
# where it has no timings yet (a new build folder), so these then came last and the
# run ended on one job. A COST above any test's time starts the locked queue at once,
# beside the other tests.
set(ENGINE_GPU_LOCK RESOURCE_LOCK gpu COST 1000)

# engine_library(<folder> SOURCES ... [DEPENDS <lib>...] [LIBS <external>...])
# One static library per folder of src/. Its own folder is its public include
# path, so a folder can only include the folders it links.
function(engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS})
endfunction()

# engine_tests(<folder> SOURCES ... [DEPENDS <lib>...] [PROPERTIES <test property> <value>...])
# One test executable per src/ folder; every test is labelled with the folder name.
# PROPERTIES are added to every test (a resource lock, an environment).
function(engine_tests folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PROPERTIES" ${ARGN})
  set(exe ${folder}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${folder} ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${exe}
    TEST_PREFIX "${folder}."
    PROPERTIES LABELS ${folder} ENVIRONMENT "${ENGINE_TEST_ENVIRONMENT}" ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()

# tool_tests(<tool> SOURCES ... [DEPENDS <lib>...])
# The test executable of a program under tools/, labelled "tools". TOOL_PATH holds
# the path of the program it runs.
function(tool_tests tool)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(exe ${tool}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE TOOL_PATH="$<TARGET_FILE:${tool}>")
  add_dependencies(${exe} ${tool})
  gtest_discover_tests(${exe}
    TEST_PREFIX "tools.${tool}."
    PROPERTIES LABELS tools ENVIRONMENT "${ENGINE_TEST_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# gamepack_fixture(<name> <description folder> [FOR <target>...])
# Packs the folder (its game.json and files) into ${CMAKE_BINARY_DIR}/fixtures/<name>.win
# at build time, again whenever a file of the folder or gamepack changes. Each
# target listed is built after it. Naming the same fixture again only adds targets.
function(gamepack_fixture name folder)
  cmake_parse_arguments(ARG "" "" "FOR" ${ARGN})
  if(NOT TARGET fixture_${name})
    get_filename_component(source ${folder} ABSOLUTE)
    set(output ${CMAKE_BINARY_DIR}/fixtures/${name}.win)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${source}/*)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures
      COMMAND gamepack build ${source} -o ${output}
      DEPENDS gamepack ${inputs}
      COMMENT "Packing fixture ${name}"
      VERBATIM)
    add_custom_target(fixture_${name} DEPENDS ${output})
  endif()
  foreach(target IN LISTS ARG_FOR)
    add_dependencies(${target} fixture_${name})
  endforeach()
endfunction()

# Under AddressSanitizer, a program that loads the OpenGL driver and keeps its leak
# check takes the options of app/SanitizerOptions.cpp.
function(engine_gl_sanitizer_options target)
  if("address" IN_LIST ENGINE_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/SanitizerOptions.cpp)
  endif()
endfunction()

# engine_unity_tests(<target>)
# Test files of one executable parse mostly the same headers (the test framework, the
# engine's interfaces), so they compile eight to a unit: one parse for eight files.
# Only for executables whose files' file-local names do not clash.
function(engine_unity_tests target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A fixture in an anonymous namespace is only "in a header" because of the batching.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
