# files: file system, pack archives, lip-sync files, directory commands
target_sources(core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/crc16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dir_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs_case.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs_listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs_whole.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lipsync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seam_sys_files.cpp
)
