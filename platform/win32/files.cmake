# POSIX form of the win32 platform layer.
# files: directories, registry store, processor and user name
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_dirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_user.cpp
)
