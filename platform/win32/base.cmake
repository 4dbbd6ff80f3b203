target_sources(platform PRIVATE
  ${OXIL_PLATFORM_DIR}/sys_version.cpp
)
