# The top floor's suites (src/app); the start-up's needs the shell (GTK).
launcher_test(dispatch LABELS wine roaming)
launcher_test(launcher_context LABELS wine)
launcher_test(sign_out LABELS wine roaming)
launcher_test(web_pages LABELS wine roaming)
launcher_test(startup NEEDS launcher_startup)
# Every platform call of each operation that writes the player's state fails
# in turn: its platform layer is the fault walk's build.
launcher_test(fault_walk LABELS wine roaming NEEDS launcher_updater)
if(TARGET app_fault_walk_test)
  target_link_libraries(app_fault_walk_test PRIVATE launcher_platform_faults)
  if(WIN32)
    # The self-updater's installer is args-recorder, stripped to keep the
    # walk's download short, signed as the Windows updater test's packages are.
    set(walk_installer ${CMAKE_CURRENT_BINARY_DIR}/fault-walk-installer.exe)
    set(walk_packages ${CMAKE_CURRENT_BINARY_DIR}/fault-walk-packages)
    add_custom_command(
      OUTPUT ${walk_packages}/stamp
      COMMAND ${CMAKE_STRIP} -o ${walk_installer} $<TARGET_FILE:args-recorder>
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/../windows/make_update_packages.sh ${walk_packages} ${walk_installer}
      DEPENDS args-recorder ${CMAKE_CURRENT_LIST_DIR}/../windows/make_update_packages.sh
      COMMENT "Signing the fault walk's updater packages"
      VERBATIM)
    add_custom_target(fault-walk-packages DEPENDS ${walk_packages}/stamp)
    target_compile_definitions(app_fault_walk_test PRIVATE LAUNCHER_FAULT_WALK_PACKAGES="${walk_packages}")
    add_dependencies(app_fault_walk_test fault-walk-packages)
  endif()
endif()
