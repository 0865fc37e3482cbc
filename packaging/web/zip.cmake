# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# cmake -DSITE=dir -DSTAGE=dir -DZIP=file -DMTIME=YYYY-MM-DD -DZIP_PROGRAM=zip -P zip.cmake
# Zips the files of SITE into ZIP under one folder named like STAGE's last
# part, in name order, every file dated MTIME (midnight, UTC) with mode
# 0644 and no other attribute (zip -X: no owner, no access or change time),
# so that the archive depends on the files' contents alone.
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
execute_process(COMMAND touch -d "${MTIME} 00:00:00 UTC" ${members}
  WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zip.cmake: could not date the files of ${STAGE}")
endif()
file(REMOVE "${ZIP}")
# zip writes times in local time: UTC, whatever the builder's zone.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${ZIP_PROGRAM}" -X -D -q -9 "${ZIP}" ${members}
  WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zip.cmake: could not make ${ZIP}")
endif()
