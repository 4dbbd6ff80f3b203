# console: printing and errors, command buffer, cvars, zone, configuration writing, seams
target_sources(core PRIVATE
  common.cpp
  cmd.cpp
  cvar.cpp
  zone.cpp
  config_write.cpp
  seam_client.cpp
  seam_server.cpp
  seam_ui.cpp
  seam_sound.cpp
  seam_sys.cpp
)
