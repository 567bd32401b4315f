# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop integration and the Debian package. Included by the top-level CMakeLists.txt
# once the application's targets exist.
#  - cmake --install puts a menu entry (with the picture and video types the program
#    opens), the icon in the hicolor theme, the AppStream metadata, manual pages and
#    the Debian copyright and changelog beside the programs and their data files.
#  - cpack -G DEB (in the build folder) makes nembra-contact-angle_<version>_<arch>.deb
#    from the same install rules, with the Debian dependencies of the libraries the
#    programs link.

set(NEMBRA_APP_ID example.nembra.ContactAngle)
set(NEMBRA_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${NEMBRA_PACKAGING_DIR}/${NEMBRA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NEMBRA_PACKAGING_DIR}/${NEMBRA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${NEMBRA_PACKAGING_DIR}/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Debian keeps manual pages and changelogs compressed, without time stamps.
find_program(NEMBRA_GZIP gzip REQUIRED)
set(nembra_compressed "")
foreach(pair IN ITEMS "nembra-contact-angle.1;nembra-contact-angle.1.gz" "nembra-ca.1;nembra-ca.1.gz"
                       "changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${NEMBRA_GZIP}
            ${NEMBRA_PACKAGING_DIR}/${source} ${CMAKE_CURRENT_BINARY_DIR}/packaging/${target}
    DEPENDS ${NEMBRA_PACKAGING_DIR}/${source}
    VERBATIM)
  list(APPEND nembra_compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${target})
endforeach()
add_custom_target(nembra_packaging_files ALL DEPENDS ${nembra_compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/nembra-contact-angle.1.gz
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/nembra-ca.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${NEMBRA_PACKAGING_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nembra-contact-angle)

# --- Debian package ---------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nembra-contact-angle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Nembra)
set(CPACK_PACKAGE_CONTACT "Nembra Contact Angle developers <contact-angle@nembra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "contact angle and surface tension of drops, from a camera")
# The package's long description: CPack puts the summary above it, indents its lines
# and marks the empty line between the paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
  "The desktop application of the Nembra optical contact-angle goniometer. A USB
camera looks at a liquid drop; the program finds the drop's outline in every
frame and measures the left and right contact angles of a sessile drop or the
surface tension of a pendant drop, from still pictures, recorded videos or the
live camera. Results are plotted per frame and saved as CSV files.

The package also holds nembra-ca, a command line that measures pictures and
videos in batch with the same code.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.nembra.example/)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies of the linked libraries come from dpkg-shlibdeps; the window-system
# plug-ins (the X11 and Wayland platforms) are loaded at run time, so they are named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
