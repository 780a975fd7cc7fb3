# The account's suites (src/account), each also run whole under the thread sanitizer.
launcher_test(client LABELS wine roaming tsan)
launcher_test(commands LABELS wine roaming tsan)
launcher_test(driver LABELS wine roaming tsan)
launcher_test(race LABELS wine roaming tsan)
launcher_test(rules LABELS wine tsan)
launcher_test(server_error LABELS wine tsan)
launcher_test(session_file LABELS wine roaming tsan)
launcher_test(state LABELS wine tsan)
