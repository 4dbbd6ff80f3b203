target_sources(core PRIVATE
  version.cpp
)
