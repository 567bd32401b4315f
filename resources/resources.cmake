# SPDX-License-Identifier: GPL-3.0-or-later
# Included by app/CMakeLists.txt once the nembra_app target exists.
#  - NembraRC: the resource bundle (application icon, logos, busy animation,
#    start-up style sheet), every entry at the root under its alias.
#  - nembra_icons: the icons named in resources/icons.txt, extracted from the
#    @iconify-json npm packages at build time.
#  - The data files read from beside the executable, copied there by the build and
#    installed in NEMBRA_INSTALL_DATADIR.
# Both bundles are registered by registerResources() (app/util/Resources.cpp).

set(NEMBRA_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

# --- Resource bundle --------------------------------------------------------------
qt6_add_resources(NEMBRA_RC_SOURCES ${NEMBRA_RESOURCES_DIR}/NembraRC.qrc)
target_sources(nembra_app PRIVATE ${NEMBRA_RC_SOURCES})

# --- Icons ------------------------------------------------------------------------
find_program(NEMBRA_NODE_EXECUTABLE NAMES node nodejs)
if(NOT NEMBRA_NODE_EXECUTABLE)
  message(FATAL_ERROR "Node.js is needed to extract the icons: install the nodejs package.")
endif()
set(NEMBRA_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
if(NOT EXISTS ${NEMBRA_NODE_MODULES}/@iconify-json)
  message(FATAL_ERROR
    "The icon packages are missing (${NEMBRA_NODE_MODULES}/@iconify-json): "
    "run npm ci in ${CMAKE_SOURCE_DIR}.")
endif()

set(NEMBRA_ICON_LIST ${NEMBRA_RESOURCES_DIR}/icons.txt)
set(NEMBRA_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(NEMBRA_ICON_QRC ${NEMBRA_ICON_DIR}/nembra_icons.qrc)
set(NEMBRA_ICON_RC_CPP ${CMAKE_CURRENT_BINARY_DIR}/qrc_nembra_icons.cpp)

# The list decides which files the extraction writes, so editing it reconfigures.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NEMBRA_ICON_LIST})
file(STRINGS ${NEMBRA_ICON_LIST} nembra_icon_lines)
set(NEMBRA_ICON_SVGS "")
foreach(line IN LISTS nembra_icon_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" parts "${line}")
  list(GET parts 0 icon_set)
  list(GET parts -1 icon_name)
  list(APPEND NEMBRA_ICON_SVGS ${NEMBRA_ICON_DIR}/${icon_set}/${icon_name}.svg)
endforeach()

add_custom_command(
  OUTPUT ${NEMBRA_ICON_QRC} ${NEMBRA_ICON_SVGS}
  COMMAND ${NEMBRA_NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/extract-icons.mjs
          ${NEMBRA_ICON_LIST} ${NEMBRA_NODE_MODULES} ${NEMBRA_ICON_DIR} ${NEMBRA_ICON_QRC}
  DEPENDS ${NEMBRA_ICON_LIST} ${CMAKE_SOURCE_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/tools/extract-icons.mjs
  COMMENT "Extracting icons"
  VERBATIM)

add_custom_command(
  OUTPUT ${NEMBRA_ICON_RC_CPP}
  COMMAND Qt6::rcc --name nembra_icons --output ${NEMBRA_ICON_RC_CPP} ${NEMBRA_ICON_QRC}
  DEPENDS ${NEMBRA_ICON_QRC} ${NEMBRA_ICON_SVGS} Qt6::rcc
  COMMENT "Compiling the icon bundle"
  VERBATIM)
set_source_files_properties(${NEMBRA_ICON_RC_CPP} PROPERTIES SKIP_AUTOGEN ON)
target_sources(nembra_app PRIVATE ${NEMBRA_ICON_RC_CPP})

# --- Data files beside the executable ---------------------------------------------
# Paths relative to the source root; the same relative path beside the executable.
set(NEMBRA_DATA_FILES
  resources/image/ana-screen.png
  resources/image/capture-screen.png
  resources/image/snapshot.png
  resources/velvet/resources/style.qss
  LICENSE.txt)

set(nembra_data_outputs "")
foreach(relative IN LISTS NEMBRA_DATA_FILES)
  set(source ${CMAKE_SOURCE_DIR}/${relative})
  set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${relative})
  add_custom_command(
    OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${copy}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND nembra_data_outputs ${copy})

  get_filename_component(folder ${relative} DIRECTORY)
  install(FILES ${source} DESTINATION ${NEMBRA_INSTALL_DATADIR}/${folder})
endforeach()

add_custom_target(nembra_data_files ALL DEPENDS ${nembra_data_outputs})
# Everything that links the application library runs with its data files in place.
add_dependencies(nembra_app nembra_data_files)
