# drivebench_installer(<package> FILES <file>... [FOLDERS <folder>... DEPENDS <file>...])
#
# Makes <package>, CPack's self-extracting installer (STGZ) of the files, all in one folder as
# the build keeps them, and <package>.sha256 with its SHA-256 digest, which a setup launcher
# carries beside it. FILES may hold generator expressions such as $<TARGET_FILE:...>. Each of
# FOLDERS goes into the package whole, under its name; DEPENDS names the files they are made of.
set(DRIVEBENCH_VERSION 4.0.0)
set(DRIVEBENCH_VERSION_NUMBERS 4.0.0.0)
set(_drivebench_setup_dir ${CMAKE_CURRENT_LIST_DIR})

function(drivebench_installer package)
  cmake_parse_arguments(P "" "" "FILES;FOLDERS;DEPENDS" ${ARGN})
  get_filename_component(work "${package}" DIRECTORY)
  get_filename_component(name "${package}" NAME_WE)
  set(work "${work}/${name}.work")
  set(manifest "${work}/files.txt")
  set(entries ${P_FILES} ${P_FOLDERS})
  file(GENERATE OUTPUT "${manifest}" CONTENT "$<JOIN:${entries},\n>\n")
  set(stage "${work}/stage")
  set(PACKAGE_VERSION ${DRIVEBENCH_VERSION})
  set(PACKAGE_STAGE "${stage}")
  set(PACKAGE_OUTPUT "${work}/out")
  configure_file("${_drivebench_setup_dir}/CPackInstaller.cmake.in" "${work}/cpack.cmake" @ONLY)
  add_custom_command(
    OUTPUT "${package}" "${package}.sha256"
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DSTAGE=${stage} -DCONFIG=${work}/cpack.cmake
            -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILT=${work}/out/DriveBench-${DRIVEBENCH_VERSION}-Linux.sh
            -DPACKAGE=${package} -P ${_drivebench_setup_dir}/MakeInstaller.cmake
    DEPENDS ${P_FILES} ${P_DEPENDS} "${manifest}" "${work}/cpack.cmake" "${_drivebench_setup_dir}/MakeInstaller.cmake"
    COMMENT "Packing the installer ${name}"
    VERBATIM)
endfunction()
