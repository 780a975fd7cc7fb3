# The top floor's suites (src/app); the start-up's needs the shell (GTK).
launcher_test(dispatch LABELS wine roaming)
launcher_test(launcher_context LABELS wine)
launcher_test(sign_out LABELS wine roaming)
launcher_test(web_pages LABELS wine roaming)
launcher_test(startup NEEDS launcher_startup)
