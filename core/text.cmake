# text: shared string, math and info-string helpers, and the exported str class.
target_sources(core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shared_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/byte_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_mood.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/str.cpp
)
