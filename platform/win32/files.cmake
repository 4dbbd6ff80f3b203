# files: directories, registry store, processor and user name
target_sources(platform PRIVATE
  ${OXIL_PLATFORM_DIR}/sys_cpu.cpp
  ${OXIL_PLATFORM_DIR}/sys_dirs.cpp
  ${OXIL_PLATFORM_DIR}/sys_registry.cpp
  ${OXIL_PLATFORM_DIR}/sys_user.cpp
)
