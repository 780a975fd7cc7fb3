# The shell's suites (src/shell). Those of the pure parts run in every Linux
# build (the sanitizer builds too); those that need GTK, a window or the
# executable only when the shell is built.
if(NOT TARGET launcher_shell_core)
  return()
endif()
include(${CMAKE_SOURCE_DIR}/tools/embed-page/EmbedPage.cmake)
launcher_embed_page(TARGET shell_fixture_page DIR ${CMAKE_CURRENT_LIST_DIR}/fixture-page
                    FUNCTION fixture_page)

launcher_test(acl NEEDS launcher_shell_core shell_fixture_page)
launcher_test(page_files NEEDS launcher_shell_core shell_fixture_page)
launcher_test(updater NEEDS launcher_shell_core shell_fixture_page)
# The whole shell (its App), without a window.
launcher_test(held_calls NEEDS launcher_shell shell_fixture_page)
# A real window, and for the end-to-end suites the executable itself.
launcher_test(main_queue LABELS window NEEDS launcher_shell shell_fixture_page)
launcher_test(e2e LABELS window NEEDS launcher_shell shell_fixture_page)
launcher_test(page_e2e LABELS window NEEDS launcher_shell shell_fixture_page)

foreach(name main_queue e2e page_e2e)
  if(TARGET shell_${name}_test)
    add_dependencies(shell_${name}_test tarq-velmora-launcher update-stub-launcher)
    target_compile_definitions(shell_${name}_test PRIVATE
      LAUNCHER_EXECUTABLE="$<TARGET_FILE:tarq-velmora-launcher>"
      LAUNCHER_SHELL_TESTS_DIR="${CMAKE_CURRENT_LIST_DIR}"
      LAUNCHER_UPDATE_STUB="$<TARGET_FILE:update-stub-launcher>")
  endif()
endforeach()
if(LAUNCHER_TEST_BUILD)
  foreach(name acl page_files updater held_calls main_queue e2e page_e2e)
    if(TARGET shell_${name}_test)
      target_compile_definitions(shell_${name}_test PRIVATE LAUNCHER_TEST_BUILD=1)
    endif()
  endforeach()
endif()
