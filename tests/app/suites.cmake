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
endif()
