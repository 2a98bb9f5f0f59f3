# Helpers shared by the folder libraries and their test executables.

# engine_library(<folder> SOURCES ... [DEPENDS <lib>...] [LIBS <external>...])
# One static library per folder of src/. Its own folder is its public include
# path, so a folder can only include the folders it links.
function(engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS})
endfunction()

# engine_tests(<folder> SOURCES ... [DEPENDS <lib>...] [SERIAL_TESTS <gtest filter>...])
# One test executable per src/ folder; every test is labelled with the folder name.
function(engine_tests folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(exe ${folder}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${folder} ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${exe}
    TEST_PREFIX "${folder}."
    PROPERTIES LABELS ${folder}
    DISCOVERY_TIMEOUT 60)
endfunction()
