# The core's suites (src/core).
launcher_test(address_check LABELS wine)
launcher_test(data_directory LABELS wine roaming TSAN_CASES "MigrationTest.PipesAndSockets*")
launcher_test(http_client LABELS wine)
launcher_test(json_value LABELS wine)
launcher_test(record_reader LABELS wine)
launcher_test(record_writer LABELS wine)
launcher_test(task_runtime LABELS wine)
launcher_test(text_helpers LABELS wine)
launcher_test(url LABELS wine)
# Linked as the launcher executable is: libcurl's functions forwarded to the
# library opened at run time, with a stand-in of that name to find instead.
launcher_test(curl_library)
if(TARGET launcher_curl_loaded AND TARGET core_curl_library_test)
  target_link_libraries(core_curl_library_test PRIVATE launcher_curl_loaded)
  set_target_properties(core_curl_library_test PROPERTIES LAUNCHER_CURL_LOADED ON)
  add_library(curl_stand_in MODULE ${CMAKE_CURRENT_LIST_DIR}/curl-stand-in/libcurl.cpp)
  set_target_properties(curl_stand_in PROPERTIES OUTPUT_NAME curl PREFIX lib SUFFIX .so.4
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/curl-stand-in)
  add_dependencies(core_curl_library_test curl_stand_in)
  target_compile_definitions(core_curl_library_test PRIVATE
    LAUNCHER_CURL_STAND_IN_DIR="${CMAKE_CURRENT_BINARY_DIR}/curl-stand-in")
endif()
