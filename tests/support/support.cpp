// Keeps the support library non-empty whatever else it holds.
namespace launcher::testing {
int support_library_anchor = 0;
}
