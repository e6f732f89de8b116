# Installing: the commands, the three libraries and their interface headers
# (under include/zunpak, included as <zunpak/lzw/lzw.h>...), a CMake package
# (find_package(zunpak) gives zunpak::lzw, zunpak::lib and zunpak::oomstop),
# pkg-config files (zunpak.pc, zunpak-lzw.pc) and the manual pages.  The
# package files find the prefix from where they lie, so an installed tree
# may be moved.  Internals (lzw/*_state.h), the platform layer and the test
# seams are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(ZUNPAK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zunpak)

# A library built with the sanitizers needs their runtimes in every program
# that links it.
set(ZUNPAK_PC_LINK_EXTRA "")
if(ZUNPAK_SANITIZE OR ZUNPAK_FUZZ)
  target_link_options(zunpak_lzw INTERFACE -fsanitize=address,undefined)
  target_link_options(zunpak_lib INTERFACE -fsanitize=address,undefined)
  set(ZUNPAK_PC_LINK_EXTRA " -fsanitize=address,undefined")
endif()

install(TARGETS zunpak_lzw zunpak_lib zunpak_oomstop EXPORT zunpakTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(ZUNPAK_COMMAND_TARGETS)
  install(TARGETS ${ZUNPAK_COMMAND_TARGETS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(ZUNPAK_INTERFACE_HEADERS
    zunpak.h
    lzw/version.h lzw/lzw.h lzw/stream.h lzw/salvage.h
    support/memory.h support/fatal.h support/dosdate.h support/alert.h
    screen/console.h screen/output.h screen/format.h screen/image.h screen/keyboard.h
    msg/textutil.h msg/tfscan.h msg/language.h msg/msgfile.h msg/msgcurrent.h
    platform/video.h platform/dirsearch.h platform/keys.h platform/terminal.h)
foreach(header ${ZUNPAK_INTERFACE_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zunpak/${folder})
endforeach()

install(EXPORT zunpakTargets NAMESPACE zunpak:: FILE zunpakTargets.cmake
        DESTINATION ${ZUNPAK_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zunpakConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zunpakConfig.cmake INSTALL_DESTINATION ${ZUNPAK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zunpakConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zunpakConfig.cmake
              ${PROJECT_BINARY_DIR}/zunpakConfigVersion.cmake
        DESTINATION ${ZUNPAK_CMAKE_DIR})

# The .pc files: their prefix is the folder two or more levels above them.
function(zunpak_pc_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZUNPAK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZUNPAK_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" ZUNPAK_PC_UP "${ZUNPAK_PC_UP}")
  set(ZUNPAK_PC_PREFIX "\${pcfiledir}/${ZUNPAK_PC_UP}")
endif()
zunpak_pc_path(ZUNPAK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
zunpak_pc_path(ZUNPAK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zunpak.pc.in ${PROJECT_BINARY_DIR}/zunpak.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zunpak-lzw.pc.in ${PROJECT_BINARY_DIR}/zunpak-lzw.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zunpak.pc ${PROJECT_BINARY_DIR}/zunpak-lzw.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

file(GLOB ZUNPAK_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${ZUNPAK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
