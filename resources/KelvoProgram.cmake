# The program's version block, desktop entry, icon and install rules.

include(GNUInstallDirs)

# kelvo_add_version_block(<target> [VERSION <text>])
# Compiles a version block into the executable <target>. Its FileVersion is
# <text> when given, otherwise the project version as four fields (1.0.0
# becomes 1.0.0.0).
function(kelvo_add_version_block target)
  cmake_parse_arguments(arg "" "VERSION" "" ${ARGN})
  if(DEFINED arg_VERSION)
    set(KELVO_FILE_VERSION "${arg_VERSION}")
  else()
    set(fields)
    foreach(part MAJOR MINOR PATCH TWEAK)
      if("${PROJECT_VERSION_${part}}" STREQUAL "")
        list(APPEND fields 0)
      else()
        list(APPEND fields ${PROJECT_VERSION_${part}})
      endif()
    endforeach()
    list(JOIN fields "." KELVO_FILE_VERSION)
  endif()
  set(KELVO_VERSION_TARGET ${target})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_VersionBlock.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionBlock.cpp.in ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
  target_link_libraries(${target} PRIVATE kelvo_kernel)
endfunction()

# kelvo_install_program(<target>)
# Installs the executable <target> into bin/, with its desktop entry and
# icon where desktop menus look for them.
function(kelvo_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kelvo-file-converter.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kelvo-file-converter.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kelvo-file-converter-48.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
          RENAME kelvo-file-converter.png)
endfunction()
