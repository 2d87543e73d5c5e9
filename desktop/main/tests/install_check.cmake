# Installs the build into PREFIX and checks that the capture program lies beside the desktop program.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(program chorvo-desktop quibly-app-audio)
  if(NOT EXISTS ${PREFIX}/${BINDIR}/${program})
    message(FATAL_ERROR "${program} is not in ${PREFIX}/${BINDIR}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
