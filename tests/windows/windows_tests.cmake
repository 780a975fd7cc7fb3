# The Windows test build, run under Wine through the cross-compiling emulator.
# The platform-neutral suites that need no local server or POSIX call run as
# they are; tests/windows/ holds the cases where Windows differs.
set(neutral_suites account_rules account_server_error account_state address_check json_value
    record_writer task_runtime url)
set(windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)

add_library(launcher_windows_test_base INTERFACE)
target_include_directories(launcher_windows_test_base INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(launcher_windows_test_base INTERFACE launcher_all GTest::gtest GTest::gtest_main)
target_compile_definitions(launcher_windows_test_base INTERFACE
  LAUNCHER_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  LAUNCHER_BINARY_DIR="${CMAKE_BINARY_DIR}"
  LAUNCHER_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")

add_executable(args-recorder ${windows_dir}/args_recorder.cpp)
target_link_options(args-recorder PRIVATE -municode)

set(suites)
foreach(name ${neutral_suites})
  add_executable(${name}_test ${CMAKE_CURRENT_SOURCE_DIR}/${name}_test.cpp)
  list(APPEND suites ${name}_test)
endforeach()
file(GLOB windows_tests CONFIGURE_DEPENDS ${windows_dir}/*_test.cpp)
foreach(src ${windows_tests})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  add_dependencies(${name} args-recorder)
  list(APPEND suites ${name})
endforeach()
foreach(name ${suites})
  target_link_libraries(${name} PRIVATE launcher_windows_test_base)
  # The URL driver cases run their commands through the POSIX shell's quoting.
  set(filter "")
  if(name STREQUAL "url_test")
    set(filter TEST_FILTER "-UrlDrivers.*")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 ${filter} PROPERTIES TIMEOUT 600 LABELS windows)
endforeach()

# The self-updater's Windows steps: update-driver plays the launcher, the args
# recorder plays the installer, and the packages are signed when the test is
# built, with the host's minisign and zip.
add_executable(update-driver ${windows_dir}/update_driver.cpp)
target_link_libraries(update-driver PRIVATE launcher_updater)
target_link_options(update-driver PRIVATE -municode)
set(update_packages ${CMAKE_CURRENT_BINARY_DIR}/update-packages)
add_custom_command(
  OUTPUT ${update_packages}/stamp
  COMMAND ${windows_dir}/make_update_packages.sh ${update_packages} $<TARGET_FILE:args-recorder>
  DEPENDS args-recorder ${windows_dir}/make_update_packages.sh
  COMMENT "Signing the updater test's packages"
  VERBATIM)
add_custom_target(update-packages DEPENDS ${update_packages}/stamp)
target_link_libraries(updater_windows_test PRIVATE launcher_updater)
target_compile_definitions(updater_windows_test PRIVATE LAUNCHER_UPDATE_PACKAGES="${update_packages}")
add_dependencies(updater_windows_test update-driver update-packages)
