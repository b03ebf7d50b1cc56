# Run by cpack on its staged install, before it packs: takes the .comment
# section (the compilers' version strings) out of the executables, as
# Debian's dh_strip does; cpack's own strip keeps it.
find_program(TARVO_OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(f ${staged})
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")  # ELF
    execute_process(COMMAND ${TARVO_OBJCOPY} --remove-section=.comment "${f}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy failed on ${f}")
    endif()
  endif()
endforeach()
