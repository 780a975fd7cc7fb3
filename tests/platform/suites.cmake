# The POSIX stand-ins of the platform seams (src/platform); tests/windows
# tests the Windows seams.
launcher_test(posix TSAN_CASES "TempHomeTest.TemporaryFiles*:TempHomeTest.ReadingBelowAFile*")
