# The Windows test build, run under Wine through the cross-compiling emulator.
# The suites run as on Linux; their local servers are served by the Linux
# test-server-hub, whose port tools/windows/run-tests.sh hands over in
# LAUNCHER_TEST_HUB. tests/windows/ holds the cases where Windows differs.
set(windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)
target_link_libraries(launcher_test_support PUBLIC ws2_32)

# The POSIX stand-ins' own tests; tests/windows/ tests the Windows seams.
set(posix_only_suites platform_test)
# Suites whose temporary home is the one Roaming folder of the Wine prefix
# (nothing steers it per process): they take turns.
set(roaming_suites account_commands_test account_driver_test account_race_test
    account_session_file_test data_dir_test dispatch_test release_crash_test release_download_test
    release_folder_test release_install_test release_launch_test release_manifest_test sign_out_test
    web_pages_test account_client_test)

# The crash and launch tests download and hash this program as the game, in
# every round of the crash test: without its debug sections it is a quarter.
target_link_options(fake-runtime PRIVATE -s)

foreach(driver args_recorder handle_reporter)
  string(REPLACE "_" "-" exe ${driver})
  add_executable(${exe} ${windows_dir}/${driver}.cpp)
  target_link_options(${exe} PRIVATE -municode)
  list(APPEND driver_targets ${exe})
endforeach()

# Protects data for the user it runs as: started from the host as another user.
add_executable(protect-driver ${windows_dir}/protect_driver.cpp)
target_link_libraries(protect-driver PRIVATE launcher_platform)
target_link_options(protect-driver PRIVATE -municode)
list(APPEND driver_targets protect-driver)

file(GLOB suite_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${windows_dir}/*_test.cpp)
foreach(src ${suite_sources})
  get_filename_component(name ${src} NAME_WE)
  if(name IN_LIST posix_only_suites)
    continue()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE launcher_test_support GTest::gtest_main)
  add_dependencies(${name} ${driver_targets})
  set(lock "")
  if(name IN_LIST roaming_suites)
    set(lock RESOURCE_LOCK roaming)
  endif()
  # A suite that empties Roaming AppData refuses whole outside Wine: skipped.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 LABELS windows ${lock}
                       SKIP_REGULAR_EXPRESSION "SKIPPED|runs only under Wine")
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

include(${CMAKE_CURRENT_SOURCE_DIR}/release.cmake)
