# Stages the files of MANIFEST in STAGE, makes their installer with CPack (CONFIG, which
# writes BUILT) and delivers it as PACKAGE with its digest in PACKAGE.sha256.
file(STRINGS "${MANIFEST}" files)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
foreach(source IN LISTS files)
  get_filename_component(name "${source}" NAME)
  file(COPY_FILE "${source}" "${STAGE}/${name}")
  # Programs and libraries look for the suite's own libraries beside themselves, wherever
  # the suite is installed, not in the build's folder.
  execute_process(COMMAND readelf --dynamic "${source}" OUTPUT_VARIABLE dynamic ERROR_QUIET)
  if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)")
    file(RPATH_SET FILE "${STAGE}/${name}" NEW_RPATH "$ORIGIN")
  endif()
endforeach()
execute_process(COMMAND "${CPACK}" --config "${CONFIG}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "CPack failed:\n${output}")
endif()
file(COPY_FILE "${BUILT}" "${PACKAGE}")
file(SHA256 "${PACKAGE}" digest)
file(WRITE "${PACKAGE}.sha256" "${digest}\n")
