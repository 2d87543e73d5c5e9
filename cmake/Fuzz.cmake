# Fuzz targets of the parsers of untrusted bytes. Each module keeps them in fuzz/ beside its parser:
# fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput, fuzz/corpus/<name>/ holds a few seed inputs and
# fuzz/regressions/<name>/ the inputs that once failed.
#
# With CHORVO_FUZZ (clang): each target is a libFuzzer program; the target "fuzzers" builds them all.
# Without it: each target is linked against the replay main, and one test runs every seed and regression
# input through it, so that every build of the tests exercises every target.

option(CHORVO_FUZZ "Build the fuzz targets as libFuzzer programs (clang)" OFF)

if(CHORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CHORVO_FUZZ needs clang (the fuzz preset)")
  endif()
  # Every library is instrumented for coverage; only the fuzz programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
elseif(NOT WIN32)
  add_library(fuzz_replay_main STATIC ${CMAKE_CURRENT_LIST_DIR}/../framework/support/fuzz/replay_main.cpp)
endif()

# chorvo_add_fuzzer(<name> SOURCES <files> LIBRARIES <targets> [INCLUDES <folders>])
function(chorvo_add_fuzzer name)
  if(WIN32)
    return()  # the targets build and run on Linux only
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;INCLUDES")
  set(target ${name}_fuzz)
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/framework/support/fuzz ${arg_INCLUDES})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  set(regressions ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/${name})
  if(CHORVO_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${target})
    # What scripts/fuzz reads: the name, the program and its seed folder, one line per target.
    set_property(GLOBAL APPEND PROPERTY CHORVO_FUZZERS "${name} $<TARGET_FILE:${target}> ${corpus}")
  else()
    target_link_libraries(${target} PRIVATE fuzz_replay_main)
    set(inputs ${corpus})
    if(EXISTS ${regressions})
      list(APPEND inputs ${regressions})
    endif()
    add_test(NAME fuzz.${name} COMMAND ${target} ${inputs})
  endif()
endfunction()

# Writes the list of fuzz programs and seed folders into the build folder, once every module has added its own.
function(chorvo_write_fuzzer_list)
  if(CHORVO_FUZZ)
    get_property(fuzzers GLOBAL PROPERTY CHORVO_FUZZERS)
    list(JOIN fuzzers "\n" text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${text}\n")
  endif()
endfunction()
