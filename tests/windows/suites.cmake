# What only Windows has: its platform seams and the self-updater's Windows
# steps. The other suites run there as on Linux (label wine), their local
# servers served by the Linux test-server-hub, whose port
# tools/windows/run-tests.sh hands over in LAUNCHER_TEST_HUB.
launcher_test(platform LABELS wine windows)
launcher_test(process LABELS wine windows)
launcher_test(updater LABELS wine windows NEEDS launcher_updater)
if(NOT TARGET windows_updater_test)
  return()
endif()

# update-driver plays the launcher, the args recorder plays the installer, and
# the packages are signed when the test is built, with the host's minisign and zip.
add_executable(update-driver ${CMAKE_CURRENT_LIST_DIR}/update_driver.cpp)
target_link_libraries(update-driver PRIVATE launcher_updater)
target_link_options(update-driver PRIVATE -municode)
set(update_packages ${CMAKE_CURRENT_BINARY_DIR}/update-packages)
add_custom_command(
  OUTPUT ${update_packages}/stamp
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_update_packages.sh ${update_packages} $<TARGET_FILE:args-recorder>
  DEPENDS args-recorder ${CMAKE_CURRENT_LIST_DIR}/make_update_packages.sh
  COMMENT "Signing the updater test's packages"
  VERBATIM)
add_custom_target(update-packages DEPENDS ${update_packages}/stamp)
target_compile_definitions(windows_updater_test PRIVATE LAUNCHER_UPDATE_PACKAGES="${update_packages}")
add_dependencies(windows_updater_test update-driver update-packages)
