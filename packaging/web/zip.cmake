# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# cmake -DSITE=dir -DSTAGE=dir -DZIP=file -DMTIME=YYYY-MM-DD -P zip.cmake
# Zips the files of SITE into ZIP under one folder named like STAGE's last
# part, in name order, every time MTIME and every mode 0644.
get_filename_component(base "${STAGE}" NAME)
get_filename_component(parent "${STAGE}" DIRECTORY)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(GLOB names RELATIVE "${SITE}" "${SITE}/*")
list(SORT names)
set(members "")
foreach(name IN LISTS names)
  file(COPY_FILE "${SITE}/${name}" "${STAGE}/${name}")
  file(CHMOD "${STAGE}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND members "${base}/${name}")
endforeach()
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "--mtime=${MTIME}" -- ${members}
  WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zip.cmake: could not make ${ZIP}")
endif()
