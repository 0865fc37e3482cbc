# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The window's images, made at build time in the including folder's build
# folder: the schematic from its SVG source at one and two device pixels a
# logical pixel, the icon from its pixel rule at every size the desktop asks
# for. The Qt window (ui/) and the web page (web/) use the same files.
# Included, not called: sets in the including scope
#   QUORVEL_IMAGES       the folder of the images
#   QUORVEL_ICON_SIZES   the icon's sizes in pixels
#   schematic            the schematic's path less its ending; with
#   schematic_files      ${schematic}.png, .gray, @2x.png, @2x.gray
#   icon_ico             the icon, every size in one .ico
#   icon_files           quorvel-SIZE.png and quorvel-SIZE.indexed
#   icon_raws            quorvel-SIZE.indexed alone
# with the rules that make them (render_schematic, make_icon: assets/).
set(QUORVEL_IMAGES ${CMAKE_CURRENT_BINARY_DIR}/images)
set(QUORVEL_ICON_SIZES 32 48 64 128 256)
set(schematic ${QUORVEL_IMAGES}/schematic)
set(schematic_files ${schematic}.png ${schematic}.gray ${schematic}@2x.png ${schematic}@2x.gray)
set(icon_ico ${QUORVEL_IMAGES}/quorvel.ico)
set(icon_files "")
set(icon_raws "")
foreach(size IN LISTS QUORVEL_ICON_SIZES)
  list(APPEND icon_files ${QUORVEL_IMAGES}/quorvel-${size}.png ${QUORVEL_IMAGES}/quorvel-${size}.indexed)
  list(APPEND icon_raws ${QUORVEL_IMAGES}/quorvel-${size}.indexed)
endforeach()
add_custom_command(
  OUTPUT ${schematic_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_IMAGES}
  COMMAND render_schematic ${PROJECT_SOURCE_DIR}/assets/schematic.svg ${schematic} 388 241 1 2
  DEPENDS render_schematic ${PROJECT_SOURCE_DIR}/assets/schematic.svg
  COMMENT "Rendering the schematic"
  VERBATIM)
add_custom_command(
  OUTPUT ${icon_ico} ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_IMAGES}
  COMMAND make_icon ${icon_ico} ${QUORVEL_IMAGES}/quorvel ${QUORVEL_ICON_SIZES}
  DEPENDS make_icon
  COMMENT "Making the icon"
  VERBATIM)
