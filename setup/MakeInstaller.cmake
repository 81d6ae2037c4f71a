# Stages the files of MANIFEST in STAGE, makes their installer with CPack (CONFIG, which
# writes BUILT) and delivers it as PACKAGE with its digest in PACKAGE.sha256.
# With DIGEST_FILE alone it writes only that file's digest beside it; with RPATH_FILE alone it
# sets that file's search path quietly.
function(write_digest file)
  file(SHA256 "${file}" digest)
  file(WRITE "${file}.sha256" "${digest}\n")
endfunction()

if(DEFINED DIGEST_FILE)
  write_digest("${DIGEST_FILE}")
  return()
endif()
if(DEFINED RPATH_FILE)
  file(RPATH_SET FILE "${RPATH_FILE}" NEW_RPATH "$ORIGIN")
  return()
endif()

file(STRINGS "${MANIFEST}" files)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
foreach(source IN LISTS files)
  get_filename_component(name "${source}" NAME)
  if(IS_DIRECTORY "${source}")
    file(COPY "${source}" DESTINATION "${STAGE}")
    continue()
  endif()
  file(COPY_FILE "${source}" "${STAGE}/${name}")
  # Programs and libraries look for the suite's own libraries beside themselves, wherever
  # the suite is installed, not in the build's folder.
  execute_process(COMMAND readelf --dynamic "${source}" OUTPUT_VARIABLE dynamic ERROR_QUIET)
  if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DRPATH_FILE=${STAGE}/${name} -P "${CMAKE_CURRENT_LIST_FILE}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
execute_process(COMMAND "${CPACK}" --config "${CONFIG}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "CPack failed:\n${output}")
endif()
file(COPY_FILE "${BUILT}" "${PACKAGE}")
write_digest("${PACKAGE}")
