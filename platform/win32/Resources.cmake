# win32_add_resources(<target> FILE <script>...)
#
# Compiles resource scripts (string tables, version information, binary resources; the format
# is described in Resources.h) into a generated source file of <target>, so that LoadStringW,
# FindResourceA and GetFileVersionInfoA find them in the target's binary.
function(win32_add_resources target)
  cmake_parse_arguments(RES "" "" "FILE" ${ARGN})
  if(NOT RES_FILE)
    message(FATAL_ERROR "win32_add_resources(${target}): no FILE given")
  endif()
  set(scripts)
  foreach(script IN LISTS RES_FILE)
    get_filename_component(script "${script}" ABSOLUTE)
    list(APPEND scripts "${script}")
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind app)
    # A program exports only its resource directory, so that module nullptr can find it.
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=Win32ResourceDirectory")
  else()
    set(kind dll)
  endif()

  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND win32_rescomp --output "${output}" --depfile "${output}.d" --name ${target}
            --kind ${kind} ${scripts}
    DEPENDS win32_rescomp ${scripts}
    DEPFILE "${output}.d"
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
